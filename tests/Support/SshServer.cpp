#include "Support/SshServer.h"

#include "Support/PrivateProcesses.h"
#include "Support/ProcessTable.h"
#include "Support/Subprocess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Qorva::Test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* SshdProgram = "/usr/sbin/sshd";
// The longest wait for a started sshd to listen.
constexpr std::chrono::seconds ListenWait{60};
// Throw-away users are "qorvat" and random small letters: no name that a program of another
// PID namespace, or an earlier run, could pick from its process id as well. The folder of the
// server that made one names it, so a later run tells a killed program's user by that folder.
constexpr std::string_view ThrowAwayUserPrefix = "qorvat";
// useradd takes small letters in a name.
constexpr std::string_view SmallLetters = "abcdefghijklmnopqrstuvwxyz";
// Every throw-away user has it: no user of the machine's own is ever taken for one.
constexpr const char* ThrowAwayUserComment = "qorva test user";
// Where the program that made a throw-away user holds a lock named after it for as long as the
// user is its: outside /tmp, which a test program may have of its own (a mount namespace), so
// that every program's clean-up sees every live program's users.
constexpr const char* UserLocks = "/run/qorva-test-users";

std::string UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        throw std::runtime_error("SshServer: no user name for uid " + std::to_string(uid));
    return entry.pw_name;
}

bool LookUpUser(const std::string& name, uid_t* uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (uid != nullptr)
        *uid = entry.pw_uid;
    return true;
}

int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("SshServer: socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::string error = std::strerror(errno);
        close(fd);
        throw std::runtime_error("SshServer: cannot find a free loopback port: " + error);
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Calls `each` with the id of every process /proc lists.
void ForEachProcess(std::function<void(long)> const& each)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0')
            each(pid);
    }
    closedir(proc);
}

// Whether a process /proc lists is in the PID namespace whose file (/proc/PID/ns/pid) has that
// identity.
bool AnyProcessIn(struct stat const& pidNamespace)
{
    bool found = false;
    ForEachProcess([&](long pid) {
        struct stat info;
        if (!found && stat(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), &info) == 0 &&
            info.st_ino == pidNamespace.st_ino && info.st_dev == pidNamespace.st_dev)
            found = true;
    });
    return found;
}

// Ends every process running under the uid, so userdel can remove the user.
// These are the sessions a test opened as that user and nothing else.
void KillProcessesOf(uid_t uid)
{
    // A killed process is listed until its parent reaps it, which on a loaded machine takes a while.
    for (auto const end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        bool found = false;
        ForEachProcess([&](long pid) {
            // Uid: real, effective, saved, file system.
            std::vector<long> const ids = StatusNumbers(static_cast<pid_t>(pid), "Uid:");
            if (ids.size() >= 2 && (ids[0] == static_cast<long>(uid) || ids[1] == static_cast<long>(uid))) {
                kill(static_cast<pid_t>(pid), SIGKILL);
                found = true;
            }
        });
        if (!found)
            return;
        std::this_thread::sleep_for(20ms);
    }
}

// The files the user's logins left in /tmp: a login killed outright (as the user's processes
// are here) runs no trap to remove its commands' outcome file.
void RemoveTmpFilesOf(uid_t uid)
{
    DIR* tmp = opendir("/tmp");
    if (tmp == nullptr)
        return;
    while (dirent* entry = readdir(tmp)) {
        if (std::strncmp(entry->d_name, "ostiv.", 6) != 0)
            continue;
        struct stat info;
        if (fstatat(dirfd(tmp), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid == uid &&
            S_ISREG(info.st_mode))
            unlinkat(dirfd(tmp), entry->d_name, 0);
    }
    closedir(tmp);
}

void DeleteUser(const std::string& name) noexcept
{
    try {
        uid_t uid = 0;
        if (!LookUpUser(name, &uid))
            return;
        KillProcessesOf(uid);
        RemoveTmpFilesOf(uid);
        CommandResult result = RunAccountCommand({"userdel", "-f", "-r", name});
        if (LookUpUser(name, nullptr))
            std::fprintf(stderr, "SshServer: could not delete the test user %s (%s): %s\n", name.c_str(),
                         result.Outcome().c_str(), result.output.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SshServer: deleting the test user %s failed: %s\n", name.c_str(), e.what());
    }
}

// The first child of `parent` /proc lists, 0 for none.
pid_t ChildOf(pid_t parent)
{
    for (ProcessEntry const& process : LiveProcesses())
        if (process.parent == parent)
            return process.pid;
    return 0;
}

// Whether the process holds a socket listening on 127.0.0.1:port (its own network namespace's
// table names the socket, its descriptors show whether it is the process's).
bool ListensOn(pid_t pid, int port)
{
    std::string const proc = "/proc/" + std::to_string(pid);
    char address[32];
    std::snprintf(address, sizeof address, "0100007F:%04X", static_cast<unsigned>(port));
    std::istringstream table(ReadIfPresent(proc + "/net/tcp"));
    std::string line;
    std::string socket;
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == address && state == "0A") {
            socket = "socket:[" + inode + "]";
            break;
        }
    }
    if (socket.empty())
        return false;
    std::error_code error;
    for (std::filesystem::directory_iterator fd(proc + "/fd", error); !error && fd != std::filesystem::directory_iterator();
         fd.increment(error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd->path(), linkError).string() == socket)
            return true;
    }
    return false;
}

// Servers, users and directories left by test programs that died before their destructors ran
// (a sanitizer abort, a ctest time-out). A user whose server's folder is still held is live: the
// users are listed before the folders, and a server names its user in its folder before making
// it, so a user made meanwhile is never taken for a leftover.
void CleanUpStaleRuns() noexcept
{
    // The first process of a PID namespace of its own (RunInOwnNamespaces) sees no other
    // program's processes: every other run would look dead, its server and user included.
    if (getpid() == 1)
        return;
    try {
        std::vector<std::string> users;
        if (geteuid() == 0) {
            std::ifstream passwd("/etc/passwd");
            for (std::string line; std::getline(passwd, line);) {
                // name:password:uid:gid:comment:home:shell
                std::vector<std::string> fields;
                std::istringstream entry(line);
                for (std::string field; std::getline(entry, field, ':');)
                    fields.push_back(field);
                if (fields.size() > 4 && fields[0].rfind(ThrowAwayUserPrefix, 0) == 0 && fields[4] == ThrowAwayUserComment)
                    users.push_back(fields[0]);
            }
        }
        // A user whose lock is held belongs to a live program; one whose lock nobody holds, to a
        // dead one. Only a user without a lock (made before locks were kept) is judged by the
        // server folders of this /tmp.
        std::set<std::string> live, locked;
        for (const auto& user : users) {
            int const lock = open(SshServer::UserLockPath(user).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (lock < 0)
                continue;
            locked.insert(user);
            if (flock(lock, LOCK_EX | LOCK_NB) != 0)
                live.insert(user);
            close(lock);
        }
        OwnedDirectory::Sweep(
            "sshd",
            [](const std::string& dir) {
                pid_t server = static_cast<pid_t>(std::atol(ReadIfPresent(dir + "/server.pid").c_str()));
                // Only a process that really is this directory's sshd is stopped.
                if (server > 0 &&
                    ReadIfPresent("/proc/" + std::to_string(server) + "/cmdline").find(dir) != std::string::npos)
                    StopProcess(server, SIGTERM, 2s);
            },
            [&live, &locked](const std::string& dir) {
                std::istringstream user(ReadIfPresent(dir + "/user"));
                std::string name;
                if (user >> name && locked.count(name) == 0)
                    live.insert(name);
            });
        for (const auto& user : users)
            if (live.count(user) == 0) {
                DeleteUser(user);
                unlink(SshServer::UserLockPath(user).c_str());
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SshServer: cleaning up earlier runs failed: %s\n", e.what());
    }
}

}  // namespace

SshServer::SshServer() : SshServer(Options{}) {}

SshServer::SshServer(const Options& options)
    : _withoutBlockDevices(options.withoutBlockDevices), _privateProcesses(!options.machineProcesses && geteuid() == 0)
{
    try {
        Start(options);
    } catch (...) {
        Stop();
        throw;
    }
}

SshServer::~SshServer()
{
    Stop();
}

SshServer& SshServer::Shared()
{
    static std::mutex lock;
    static std::unique_ptr<SshServer> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        Options options;
        options.passwordUser = geteuid() == 0;
        shared = std::make_unique<SshServer>(options);
    }
    return *shared;
}

const std::string& SshServer::PasswordUser() const
{
    if (_passwordUser.empty())
        throw std::runtime_error("SshServer: this server has no throw-away user (password logins need the "
                                 "passwordUser option and root to create the user)");
    return _passwordUser;
}

const std::string& SshServer::Password() const
{
    PasswordUser();
    return _password;
}

void SshServer::Start(const Options& options)
{
    CleanUpStaleRuns();

    _loginUser = UserName(geteuid());
    _directory = std::make_unique<OwnedDirectory>("sshd");
    const std::string& dir = _directory->Path();
    // The login users read the authorized-keys file with their own rights.
    chmod(dir.c_str(), 0755);
    // The key logins' home: an empty folder, so that what the invoking user's own start-up files
    // do (a version manager run at every prompt, say) neither slows a login nor changes its shell.
    _loginHome = _directory->File("home");
    if (mkdir(_loginHome.c_str(), 0755) != 0)
        throw std::runtime_error("SshServer: cannot create " + _loginHome + ": " + std::strerror(errno));

    if (access(SshdProgram, X_OK) != 0)
        throw std::runtime_error(std::string("SshServer: ") + SshdProgram +
                                 " is missing; scripts/install-deps installs openssh-server");
    // Privilege separation as root needs its empty chroot directory.
    if (mkdir("/run/sshd", 0755) != 0 && errno != EEXIST && geteuid() == 0)
        throw std::runtime_error(std::string("SshServer: cannot create /run/sshd: ") + std::strerror(errno));

    _hostKey = _directory->File("host_ed25519");
    _clientKey = _directory->File("client_ed25519");
    _knownHosts = _directory->File("known_hosts");
    _config = _directory->File("sshd_config");
    _logPath = _directory->File("sshd.log");
    RunCommandOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "qorva-test-host", "-f", _hostKey});
    RunCommandOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "qorva-test-client", "-f", _clientKey});
    WriteWholeFile(_directory->File("authorized_keys"), ReadWholeFile(_clientKey + ".pub"), 0644);

    if (options.passwordUser) {
        if (geteuid() != 0)
            throw std::runtime_error("SshServer: a throw-away password user needs root (running as " + _loginUser + ")");
        CreatePasswordUser(options.passwordUserShell);
    }
    _passwordLogin = options.passwordUser;
    if (!options.banner.empty()) {
        _bannerPath = _directory->File("banner");
        WriteWholeFile(_bannerPath, options.banner, 0644);
    }

    // Newer OpenSSH servers penalise a source after failed logins; the
    // password tests fail on purpose, so that is switched off where it exists.
    WriteWholeFile(_config, WriteConfig(FreeLoopbackPort(), true));
    _penaltyOption = RunCommand({SshdProgram, "-t", "-f", _config}).Succeeded();

    std::string lastLog;
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = FreeLoopbackPort();
        WriteWholeFile(_config, WriteConfig(_port, _penaltyOption));
        int logFd = open(_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd < 0)
            throw std::runtime_error("SshServer: cannot create " + _logPath + ": " + std::strerror(errno));
        try {
            std::vector<std::string> argv = {SshdProgram, "-D", "-e", "-f", _config};
            std::string const emptyBlockDevices = "/bin/mount -t tmpfs none /sys/block";
            if (_privateProcesses) {
                // The namespace's first process is a shell that only waits for sshd: a session's
                // processes whose parent ends go to it, as to init, never to sshd. When sshd ends,
                // so does the shell and with it everything left in the namespace.
                std::vector<std::string> launcher = PrivateProcessesLauncher();
                launcher.insert(launcher.end(), {"/bin/sh", "-c",
                                                 (_withoutBlockDevices ? emptyBlockDevices + " || exit 1; " : "") +
                                                     "\"$@\" & wait",
                                                 "sh"});
                argv.insert(argv.begin(), launcher.begin(), launcher.end());
            } else if (_withoutBlockDevices) {
                argv.insert(argv.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                           emptyBlockDevices + " && exec \"$@\"", "sh"});
            }
            _launched = SpawnProcess(argv, -1, logFd, logFd);
            _pid = _launched;
        } catch (...) {
            close(logFd);
            throw;
        }
        close(logFd);
        WriteWholeFile(_directory->File("server.pid"), std::to_string(_pid) + "\n");

        // Ready once sshd itself listens on the port. Found in /proc, not by connecting: each
        // connection leaves sshd a child for a while after it closes, which a test counting the
        // sessions would take for a login.
        // The bound only guards against an sshd that never comes up: on a loaded machine its start
        // alone can take many seconds, and the state is checked once more after the bound.
        auto deadline = Clock::now() + ListenWait;
        bool exited = false;
        pid_t listening = 0;
        for (bool last = false; !last;) {
            last = Clock::now() >= deadline;
            int status = 0;
            if (WaitForExit(_launched, 0ms, &status)) {
                exited = true;
                _launched = _pid = -1;
                break;
            }
            // In its PID namespace sshd is the only child of the namespace's first process (the
            // shell may run mount first).
            pid_t const server = _privateProcesses ? ChildOf(ChildOf(_launched)) : _launched;
            if (server > 0 && ListensOn(server, _port)) {
                listening = server;
                break;
            }
            if (!last)
                std::this_thread::sleep_for(20ms);
        }
        lastLog = Log();
        if (listening > 0) {
            _pid = listening;
            if (_privateProcesses) {
                _namespace = open(("/proc/" + std::to_string(_pid) + "/ns/pid").c_str(), O_RDONLY | O_CLOEXEC);
                if (_namespace < 0 || fstat(_namespace, &_namespaceId) != 0)
                    throw std::runtime_error(std::string("SshServer: cannot hold sshd's PID namespace: ") +
                                             std::strerror(errno));
            }
            WriteWholeFile(_directory->File("server.pid"), std::to_string(_pid) + "\n");
            std::string hostKey = ReadWholeFile(_hostKey + ".pub");
            std::istringstream fields(hostKey);
            std::string type, key;
            fields >> type >> key;
            WriteWholeFile(_knownHosts, "[127.0.0.1]:" + std::to_string(_port) + " " + type + " " + key + "\n");
            return;
        }
        if (!exited) {
            StopServer(2s);
            throw std::runtime_error("SshServer: sshd did not listen on 127.0.0.1:" + std::to_string(_port) +
                                     " within " + std::to_string(ListenWait.count()) + " s; its log:\n" + lastLog);
        }
        // Another program took the port between the probe and sshd's bind.
        if (lastLog.find("Address already in use") == std::string::npos)
            break;
    }
    throw std::runtime_error("SshServer: sshd (" + std::string(SshdProgram) + " -D -e -f " + _config +
                             ") exited at start; its log:\n" + lastLog);
}

std::string SshServer::WriteConfig(int port, bool withPenaltyOption) const
{
    std::string allowed = _loginUser + "@127.0.0.1";
    if (!_passwordUser.empty())
        allowed += " " + _passwordUser + "@127.0.0.1";
    std::ostringstream config;
    config << "Port " << port << "\n"
           << "ListenAddress 127.0.0.1\n"
           << "HostKey " << _hostKey << "\n"
           << "PidFile " << _directory->File("sshd.pid") << "\n"
           << "AuthorizedKeysFile " << _directory->File("authorized_keys") << "\n"
           << "AllowUsers " << allowed << "\n"
           << "UsePAM no\n"
           << "StrictModes no\n"
           << "PubkeyAuthentication yes\n"
           << "PasswordAuthentication " << (_passwordLogin ? "yes" : "no") << "\n"
           << "KbdInteractiveAuthentication no\n"
           << "PermitEmptyPasswords no\n"
           << "PermitRootLogin prohibit-password\n"
           << "PermitTTY yes\n"
           << "UseDNS no\n"
           << "PrintMotd no\n"
           << "PrintLastLog no\n"
           << "X11Forwarding no\n"
           << "AllowTcpForwarding no\n"
           << "AllowAgentForwarding no\n"
           << "PermitTunnel no\n"
           << "MaxStartups 100:30:200\n"
           << "MaxSessions 50\n"
           << "LoginGraceTime 60\n"
           << "LogLevel VERBOSE\n";
    if (!_bannerPath.empty())
        config << "Banner " << _bannerPath << "\n";
    if (withPenaltyOption)
        config << "PerSourcePenalties no\n";
    config << "Match User " << _loginUser << "\n"
           << "    SetEnv \"HOME=" << _loginHome << "\"\n";
    return config.str();
}

void SshServer::CreatePasswordUser(const std::string& shell)
{
    _password = RandomText(24);
    CommandResult created;
    std::string user;
    // A name that another program took meanwhile is tried again with another (a locked
    // /etc/passwd is waited for by RunAccountCommand).
    for (int attempt = 0; attempt < 5 && !created.Succeeded(); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(500ms);
        user = std::string(ThrowAwayUserPrefix) + RandomText(8, SmallLetters);
        if (LookUpUser(user, nullptr))
            continue;
        // Named first, so a later run removes the user even when this program dies mid-way.
        WriteWholeFile(_directory->File("user"), user + "\n");
        HoldUserLock(user);
        created = RunAccountCommand({"useradd", "-m", "-s", shell, "-c", ThrowAwayUserComment, user});
    }
    if (!created.Succeeded())
        throw std::runtime_error("SshServer: useradd " + user + " failed (" + created.Outcome() + "): " + created.output);
    _passwordUser = user;
    if (!LookUpUser(_passwordUser, &_passwordUid))
        throw std::runtime_error("SshServer: useradd reported success but " + _passwordUser + " does not exist");
    RunAccountCommandOrThrow({"chpasswd"}, _passwordUser + ":" + _password + "\n");
}

std::string SshServer::UserLockPath(const std::string& user)
{
    return std::string(UserLocks) + "/" + user;
}

int SshServer::LockUser(const std::string& user)
{
    if (mkdir(UserLocks, 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(std::string("SshServer: cannot create ") + UserLocks + ": " + std::strerror(errno));
    std::string const path = UserLockPath(user);
    int const lock = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0)
        throw std::runtime_error("SshServer: cannot create " + path + ": " + std::strerror(errno));
    if (flock(lock, LOCK_SH) != 0) {
        std::string const message = "SshServer: cannot lock " + path + ": " + std::strerror(errno);
        close(lock);
        throw std::runtime_error(message);
    }
    return lock;
}

// Held from before the user exists until it is gone: another program's clean-up never takes a
// user being made, or in use, for one a dead program left.
void SshServer::HoldUserLock(const std::string& user)
{
    ReleaseUserLock();
    _userLock = LockUser(user);
    _userLockPath = UserLockPath(user);
}

void SshServer::ReleaseUserLock() noexcept
{
    if (_userLock < 0)
        return;
    unlink(_userLockPath.c_str());
    close(_userLock);
    _userLock = -1;
    _userLockPath.clear();
}

void SshServer::DeletePasswordUser() noexcept
{
    if (_passwordUser.empty()) {
        ReleaseUserLock();
        return;
    }
    DeleteUser(_passwordUser);
    ReleaseUserLock();
    _passwordUser.clear();
    _password.clear();
}

namespace {

// Ends the server's sessions as a dropped connection does, so that each login shell meets its
// hang-up and runs its exit trap (which removes what the login made in the machine's /tmp)
// before the namespace goes; waits for the shells of the namespace to end (bounded, for a shell
// that never does). The namespace's first process, the launcher's child, stays with sshd.
void EndSessionsAsADropWould(pid_t sshd, pid_t launcher, std::chrono::milliseconds patience)
{
    std::string const ns = PidNamespaceOf(sshd);
    if (ns.empty())
        return;
    for (pid_t session : ChildrenOf(sshd))
        kill(session, SIGKILL);
    auto const end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
        bool left = false;
        for (ProcessEntry const& process : NamespaceProcesses(sshd))
            if (process.pid != sshd && process.parent != launcher)
                left = true;
        if (!left)
            return;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace

void SshServer::StopServer(std::chrono::milliseconds grace) noexcept
{
    if (_launched > 0) {
        if (_pid > 0 && _pid != _launched) {
            try {
                EndSessionsAsADropWould(_pid, _launched, 30s);
            } catch (std::exception const&) {
            }
        }
        // sshd's end ends its namespace (and so the launcher); the launcher may not heed SIGTERM,
        // and SIGKILL after the grace takes the namespace with it.
        if (_pid > 0 && _pid != _launched)
            kill(_pid, SIGTERM);
        StopProcess(_launched, SIGTERM, grace);
        _launched = _pid = -1;
    }
    // Also when the server ended by itself (IsRunning saw it go).
    RemoveNamespaceFiles();
}

void SshServer::RemoveNamespaceFiles() noexcept
{
    if (_namespace < 0)
        return;
    try {
        // The namespace's processes end with its first one, which ends with the launcher: a
        // login's shell may still be on its way out, and must make no file after the sweep.
        for (auto const end = Clock::now() + 30s; AnyProcessIn(_namespaceId) && Clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        // "ostiv.err.PID.TOKEN.NAMESPACE" (RemoteShell's outcome set-up).
        std::string const suffix = "." + std::to_string(_namespaceId.st_ino);
        if (DIR* tmp = opendir("/tmp")) {
            while (dirent* entry = readdir(tmp)) {
                std::string_view const name = entry->d_name;
                struct stat info;
                if (name.rfind("ostiv.err.", 0) == 0 && name.size() > suffix.size() &&
                    name.substr(name.size() - suffix.size()) == suffix &&
                    fstatat(dirfd(tmp), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                    unlinkat(dirfd(tmp), entry->d_name, 0);
            }
            closedir(tmp);
        }
    } catch (std::exception const&) {
    }
    close(_namespace);
    _namespace = -1;
}

void SshServer::Stop() noexcept
{
    StopServer(5s);
    DeletePasswordUser();
    _directory.reset();
}

bool SshServer::IsRunning()
{
    if (_launched <= 0)
        return false;
    int status = 0;
    if (WaitForExit(_launched, 0ms, &status)) {
        _launched = _pid = -1;
        return false;
    }
    return true;
}

int SshServer::SessionCount() const
{
    return _pid > 0 ? ChildCount(_pid) : 0;
}

bool SshServer::WaitUntilIdle(std::chrono::milliseconds patience) const
{
    return WaitForSessionsAtMost(0, patience);
}

bool SshServer::WaitForSessionsAtMost(int count, std::chrono::milliseconds patience) const
{
    auto const end = std::chrono::steady_clock::now() + patience;
    while (SessionCount() > count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string SshServer::Log() const
{
    return ReadIfPresent(_logPath);
}

std::vector<std::string> SshServer::SshCommandLine(const SshClientOptions& options) const
{
    std::vector<std::string> argv = {"ssh", "-F", "/dev/null"};
    if (options.forceTty)
        argv.push_back("-tt");
    argv.insert(argv.end(), {"-p", std::to_string(_port),
                             "-o", "UserKnownHostsFile=" + (options.knownHostsKept ? _knownHosts : "/dev/null"),
                             "-o", "GlobalKnownHostsFile=/dev/null",
                             "-o", std::string("StrictHostKeyChecking=") + (options.knownHostsKept ? "yes" : "no")});
    std::string user = options.user;
    if (options.auth == SshAuth::Key) {
        argv.insert(argv.end(), {"-i", _clientKey, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                                 "-o", "PasswordAuthentication=no", "-o", "KbdInteractiveAuthentication=no"});
        if (user.empty())
            user = _loginUser;
    } else {
        argv.insert(argv.end(), {"-o", "BatchMode=no", "-o", "PubkeyAuthentication=no",
                                 "-o", "PreferredAuthentications=password", "-o", "NumberOfPasswordPrompts=1"});
        if (user.empty())
            user = PasswordUser();
    }
    argv.insert(argv.end(), options.extraOptions.begin(), options.extraOptions.end());
    argv.push_back(user + "@127.0.0.1");
    argv.insert(argv.end(), options.remoteCommand.begin(), options.remoteCommand.end());
    return argv;
}

CommandResult RunAccountCommand(const std::vector<std::string>& argv, std::string_view input,
                                std::chrono::milliseconds patience)
{
    auto const end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // A try may take what is left of the patience: on a busy machine chpasswd's hashing and
        // PAM alone have taken over a minute.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        CommandResult result = RunCommand(argv, input, std::max<std::chrono::milliseconds>(left, 60s));
        bool const locked = !result.Succeeded() && result.output.find("cannot lock") != std::string::npos;
        if (!locked || std::chrono::steady_clock::now() >= end)
            return result;
        // Whoever holds the lock keeps it for one change of the files.
        std::this_thread::sleep_for(250ms);
    }
}

std::string RunAccountCommandOrThrow(const std::vector<std::string>& argv, std::string_view input,
                                     std::chrono::milliseconds patience)
{
    CommandResult result = RunAccountCommand(argv, input, patience);
    if (!result.Succeeded())
        throw std::runtime_error("'" + JoinCommandLine(argv) + "' failed (" + result.Outcome() + "):\n" + result.output);
    return result.output;
}

std::string CommandLineWord(const std::string& word)
{
    return word.find_first_of(" \n") == std::string::npos ? word : "\"" + word + "\"";
}

std::string SshServer::SshCommandText(const SshClientOptions& options) const
{
    std::string text;
    for (std::string const& word : SshCommandLine(options))
        text += (text.empty() ? "" : " ") + CommandLineWord(word);
    return text;
}

}  // namespace Qorva::Test
