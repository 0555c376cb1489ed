#pragma once

#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace Qorva::Test {

enum class SshAuth { Key, Password };

// How the ssh client reaches the test server.
// "-o ProxyCommand=..." (the command text quotes it as a user types it) for a helper that relays
// the connection and then lingers, holding it - and so the session on the server - open. ssh
// starts it in its own process group; its processes are the group's other members.
inline std::vector<std::string> LingeringProxyOptions()
{
    return {"-o", "ProxyCommand=bash -c 'exec 3<>/dev/tcp/%h/%p; cat <&3 & cat >&3; sleep 600'"};
}

struct SshClientOptions {
    SshAuth auth = SshAuth::Key;
    std::string user;                       // empty: LoginUser() with a key, PasswordUser() with a password
    bool forceTty = true;                   // -tt, as the collector runs ssh on a pseudo-terminal
    std::vector<std::string> extraOptions;  // put before the destination, e.g. {"-o", "LogLevel=ERROR"}
    std::vector<std::string> remoteCommand; // after the destination; empty: a login shell
    // false: a known-hosts file that keeps no key (/dev/null), so ssh adds the server's key anew
    // at every login and prints its own warning that it did.
    bool knownHostsKept = true;
};

// Runs an account tool (useradd, userdel, chpasswd) as RunCommand does, again while it answers
// that the account files are locked: several test programs at once (two runs of the suite side
// by side) contend for that lock, and the tools give up on it after a few seconds. Tries for
// about `patience`, each try bounded by what is left of it (a minute at least); the last try's
// result is returned.
CommandResult RunAccountCommand(const std::vector<std::string>& argv, std::string_view input = {},
                                std::chrono::milliseconds patience = std::chrono::seconds(120));
// The same, throwing std::runtime_error (the command, its outcome and output) unless it succeeded.
std::string RunAccountCommandOrThrow(const std::vector<std::string>& argv, std::string_view input = {},
                                     std::chrono::milliseconds patience = std::chrono::seconds(120));

// The word as the program's ssh command line holds it: the program splits the line at blanks, and
// a word in double quotes stays whole (a path in a clone whose folder holds a blank).
std::string CommandLineWord(const std::string& word);

// A real OpenSSH server (/usr/sbin/sshd) on a free 127.0.0.1 port for the
// length of the object: host and client keys made for the run, its own
// authorized-keys file, no PAM, started as the invoking user. The client key
// logs in as the invoking user (and as the throw-away user when there is one);
// the invoking user's logins have an empty folder of the server's as HOME, so
// that user's own start-up files play no part.
// As root, sshd runs in a PID namespace of its own with its own /proc: a login
// sees sshd, the sessions and what they started, not the machine's other
// processes (a live discovery's process inventory stays small). Ids a login
// shows are that namespace's: MachinePid (ProcessTable.h) gives this machine's.
// A login ended outright (no exit trap) leaves its error file in /tmp, named
// after the login's shell and that namespace, which no later login can judge
// once the namespace is gone: the server's end removes those files.
//
// The constructor throws std::runtime_error with the reason and sshd's own
// output when the server cannot be started: tests that need it fail, never skip.
// The destructor stops sshd, deletes the throw-away user and removes every file.
// Leftovers of a test program that died without its destructors (sshd, user,
// directory) are cleaned up by the next start: the server's directory is an
// OwnedDirectory, whose lock tells a live program's from a dead one's.
class SshServer {
public:
    struct Options {
        // A user with a random password for password logins, created with
        // useradd/chpasswd. Needs root; asking for it otherwise throws.
        bool passwordUser = false;
        std::string passwordUserShell = "/bin/bash";
        // Shown by sshd before every login (its Banner setting) when not empty.
        std::string banner;
        // sshd runs in a mount namespace of its own whose /sys/block is empty: the host its
        // users log in to shows no disk (needs root).
        bool withoutBlockDevices = false;
        // The logins see every process of this machine, for tests that compare the process
        // inventory through the server with the local one.
        bool machineProcesses = false;
    };

    SshServer();
    explicit SshServer(const Options& options);
    ~SshServer();

    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // One server per test program, started on first use (with a throw-away
    // user when running as root) and stopped when the program exits. A failed
    // start throws here, and the next call tries again.
    static SshServer& Shared();

    int Port() const { return _port; }
    // The listening sshd (this machine's id): each open session is one child of it.
    pid_t Pid() const { return _pid; }
    const std::string& Directory() const { return _directory->Path(); }
    const std::string& ClientKeyPath() const { return _clientKey; }
    const std::string& KnownHostsPath() const { return _knownHosts; }
    const std::string& ConfigPath() const { return _config; }
    const std::string& LoginUser() const { return _loginUser; }

    bool HasPasswordUser() const { return !_passwordUser.empty(); }
    // A program holds a lock on each throw-away user it makes, from before the user exists until
    // it is gone; a server's start removes only users whose lock nobody holds. The path of the
    // user's lock, and the lock taken (its descriptor, held shared; throws when it cannot be).
    static std::string UserLockPath(const std::string& user);
    static int LockUser(const std::string& user);
    // Throw std::runtime_error when the server has no throw-away user.
    const std::string& PasswordUser() const;
    const std::string& Password() const;

    // ssh -F /dev/null [-tt] -p PORT -o UserKnownHostsFile=... -o StrictHostKeyChecking=yes
    //     [-i KEY -o IdentitiesOnly=yes -o BatchMode=yes | password options] USER@127.0.0.1 [command]
    std::vector<std::string> SshCommandLine(const SshClientOptions& options = {}) const;
    // The same joined with blanks, as a user would type it, each part as CommandLineWord.
    std::string SshCommandText(const SshClientOptions& options = {}) const;

    // sshd's own children: one per connection still open (its login's shell below it), and for
    // a moment after it closed. The server starts with none: it is found ready without a
    // connection of its own.
    int SessionCount() const;
    // Waits until no more than `count` sessions are open; false when more stay past the wait.
    bool WaitForSessionsAtMost(int count, std::chrono::milliseconds patience) const;
    // Waits until no session is open: a test that counts the logins it makes starts from there,
    // as an earlier test's login on the shared server may still be closing.
    bool WaitUntilIdle(std::chrono::milliseconds patience) const;

    // sshd's log (-e) so far, for failure messages.
    std::string Log() const;
    bool IsRunning();

private:
    void Start(const Options& options);
    void Stop() noexcept;
    void StopServer(std::chrono::milliseconds grace) noexcept;
    void CreatePasswordUser(const std::string& shell);
    void DeletePasswordUser() noexcept;
    void HoldUserLock(const std::string& user);
    void ReleaseUserLock() noexcept;
    std::string WriteConfig(int port, bool withPenaltyOption) const;
    // Once every process of sshd's PID namespace has ended: its logins' error files go, and the
    // namespace is let go.
    void RemoveNamespaceFiles() noexcept;

    std::string _bannerPath;

    std::unique_ptr<OwnedDirectory> _directory;
    std::string _hostKey, _clientKey, _knownHosts, _config, _logPath;
    std::string _loginUser, _loginHome, _passwordUser, _password;
    uid_t _passwordUid = 0;
    int _userLock = -1;
    std::string _userLockPath;
    bool _passwordLogin = false;
    bool _penaltyOption = false;
    bool _withoutBlockDevices = false;
    bool _privateProcesses = false;
    int _port = 0;
    // The child started: sshd itself, or the launcher of its PID namespace (sshd is then below it).
    pid_t _launched = -1;
    pid_t _pid = -1;
    // sshd's PID namespace, held open from the start to the server's end: its number, which the
    // logins put in their error files' names, is no other namespace's meanwhile (another run's
    // server's, say), so the files named after it are this server's logins' alone. -1: none held.
    int _namespace = -1;
    struct stat _namespaceId = {};
};

}  // namespace Qorva::Test
