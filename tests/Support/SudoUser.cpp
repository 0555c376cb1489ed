#include "Support/SudoUser.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/PrivateProcesses.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"

namespace Qorva::Test {

namespace {

constexpr char const* DropInFolder = "/etc/sudoers.d";

// Drop-ins are named after their user, "qorvat<pid>x<n>": one whose test program is gone is left
// over from a run that was killed.
void RemoveStaleDropIns()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(DropInFolder, error)) {
        std::string const name = entry.path().filename().string();
        if (name.rfind("qorvat", 0) != 0)
            continue;
        pid_t const owner = static_cast<pid_t>(std::atol(name.c_str() + 6));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), error);
    }
}

} // namespace

SudoUser::SudoUser(std::string const& password, bool sudoInPath, std::string const& shell)
{
    if (geteuid() != 0)
        throw std::runtime_error("SudoUser: needs root to add a sudoers entry");
    if (password.find('\n') != std::string::npos)
        throw std::runtime_error("SudoUser: a password cannot hold a line feed");
    RemoveStaleDropIns();
    SshServer& server = SshServer::Shared();
    _name = server.PasswordUser();
    RunCommandOrThrow({"chpasswd"}, _name + ":" + password + "\n");

    std::filesystem::create_directories(DropInFolder);
    _dropIn = std::string(DropInFolder) + "/" + _name;
    // No dot in the file's name: sudo skips such files. Every use asks for the password again.
    WriteWholeFile(_dropIn,
                   "Defaults:" + _name + " timestamp_timeout=0, lecture=never\n" + _name + " ALL=(ALL) ALL\n", 0440);
    CommandResult const checked = RunCommand({"visudo", "-c"});
    if (!checked.Succeeded()) {
        std::filesystem::remove(_dropIn);
        throw std::runtime_error("SudoUser: visudo -c rejects the drop-in: " + checked.output);
    }

    _folder = std::make_unique<TemporaryDirectory>("sudo");
    std::filesystem::create_directories(_folder->Path() + "/bin");
    _wrapper = _folder->File("shell");
    std::string const path = sudoInPath ? "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin" : _folder->Path() + "/bin";
    // Each script sees only its own processes: a discovery's process inventory stays small.
    WriteWholeFile(_wrapper, "#!/bin/sh\nexec " + JoinCommandLine(PrivateProcessesLauncher()) + " /usr/bin/env PATH=" +
                                 path + " /usr/sbin/runuser -u " + _name + " -- " + shell + "\n",
                   0755);
    chmod(_folder->Path().c_str(), 0755);
}

SudoUser::~SudoUser()
{
    std::error_code error;
    std::filesystem::remove(_dropIn, error);
}

} // namespace Qorva::Test
