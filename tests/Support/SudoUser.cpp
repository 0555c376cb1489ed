#include "Support/SudoUser.h"

#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Support/PrivateProcesses.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"

namespace Qorva::Test {

namespace {

constexpr char const* MachineDropIns = "/etc/sudoers.d";

// Drop-ins that runs killed before each user had a folder of its own left in the machine's
// own, named after their users ("qorvat<pid>x<n>"): one whose user is gone is a leftover (a
// user lived longer than its drop-in).
void RemoveOrphanedMachineDropIns()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(MachineDropIns, error)) {
        std::string const name = entry.path().filename().string();
        size_t const separator = name.find('x', 6);
        bool const ours = name.rfind("qorvat", 0) == 0 && separator != std::string::npos && separator > 6 &&
                          separator + 1 < name.size() &&
                          name.find_first_not_of("0123456789", 6) == separator &&
                          name.find_first_not_of("0123456789", separator + 1) == std::string::npos;
        if (ours && getpwnam(name.c_str()) == nullptr)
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
    SshServer& server = SshServer::Shared();
    OwnedDirectory::Sweep("sudo");
    RemoveOrphanedMachineDropIns();
    _name = server.PasswordUser();
    RunAccountCommandOrThrow({"chpasswd"}, _name + ":" + password + "\n");

    _folder = std::make_unique<OwnedDirectory>("sudo");
    chmod(_folder->Path().c_str(), 0755);
    std::string const dropIns = _folder->File("sudoers.d");
    std::filesystem::create_directories(dropIns);
    std::filesystem::create_directories(_folder->Path() + "/bin");
    // No dot in the file's name: sudo skips such files. Every use asks for the password again.
    std::string const dropIn = dropIns + "/" + _name;
    WriteWholeFile(dropIn, "Defaults:" + _name + " timestamp_timeout=0, lecture=never\n" + _name + " ALL=(ALL) ALL\n",
                   0440);
    CommandResult const checked = RunCommand({"visudo", "-c", "-f", dropIn});
    if (!checked.Succeeded())
        throw std::runtime_error("SudoUser: visudo -c rejects the drop-in: " + checked.output);
    // The mount point, which sudo's own package makes: the machine is left as it is.
    if (!std::filesystem::is_directory(MachineDropIns))
        throw std::runtime_error(std::string("SudoUser: ") + MachineDropIns + " is missing; the sudo package makes it");

    _wrapper = _folder->File("shell");
    std::string const path = sudoInPath ? "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin" : _folder->Path() + "/bin";
    // Each script sees only its own processes: a discovery's process inventory stays small. The
    // bind mount stays in the script's mount namespace.
    std::vector<std::string> command = PrivateProcessesLauncher();
    command.insert(command.end(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                   "/bin/mount --bind \"$1\" " + std::string(MachineDropIns) + " && shift && exec \"$@\"",
                                   "sh", dropIns, "/usr/bin/env", "PATH=" + path, "/usr/sbin/runuser", "-u", _name, "--",
                                   shell});
    WriteWholeFile(_wrapper, "#!/bin/sh\nexec " + ShellCommandLine(command) + "\n", 0755);
}

} // namespace Qorva::Test
