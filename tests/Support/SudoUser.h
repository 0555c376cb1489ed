// SudoUser: a throw-away user of this machine (the shared SshServer's) who may run everything
// through the real sudo with a password: a drop-in file in /etc/sudoers.d checked with visudo -c,
// and a shell wrapper that runs the collector's local scripts as that user, each in a PID
// namespace of its own. Needs root.
#pragma once

#include <memory>
#include <string>

#include "Support/TestFiles.h"

namespace Qorva::Test {

class SudoUser
{
public:
    // Gives the user the password (any bytes but a line feed) and writes the drop-in; the
    // wrapper runs `shell` as the user, with a PATH that leaves out sudo unless `sudoInPath`.
    // Throws std::runtime_error when anything cannot be made; drop-ins of earlier runs that died
    // are removed first.
    explicit SudoUser(std::string const& password, bool sudoInPath = true, std::string const& shell = "/bin/bash");
    // Removes the drop-in.
    ~SudoUser();

    SudoUser(SudoUser const&) = delete;
    SudoUser& operator=(SudoUser const&) = delete;

    std::string const& Name() const { return _name; }
    // The wrapper that runs a script read from its standard input as the user (for
    // RecordedHost::UseLiveShell).
    std::string const& Shell() const { return _wrapper; }

private:
    std::string _name;
    std::string _dropIn;
    std::unique_ptr<TemporaryDirectory> _folder;
    std::string _wrapper;
};

} // namespace Qorva::Test
