// SudoUser: a throw-away user of this machine (the shared SshServer's) who may run everything
// through the real sudo with a password, and a shell wrapper that runs the collector's local
// scripts as that user, each in a PID and mount namespace of its own. The user's drop-in is in
// a sudoers.d folder of the object's own that only those scripts see as /etc/sudoers.d: sudo
// reads every file of that folder and refuses to run when one goes between its listing and its
// reading, so neither the machine's own sudo nor another test's ever meets a drop-in of ours
// appearing or going. Needs root.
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
    // Throws std::runtime_error when anything cannot be made; what killed runs left (folders,
    // drop-ins of users gone) is removed first.
    explicit SudoUser(std::string const& password, bool sudoInPath = true, std::string const& shell = "/bin/bash");

    SudoUser(SudoUser const&) = delete;
    SudoUser& operator=(SudoUser const&) = delete;

    std::string const& Name() const { return _name; }
    // The wrapper that runs a script read from its standard input as the user (for
    // RecordedHost::UseLiveShell).
    std::string const& Shell() const { return _wrapper; }

private:
    std::string _name;
    std::unique_ptr<OwnedDirectory> _folder;
    std::string _wrapper;
};

} // namespace Qorva::Test
