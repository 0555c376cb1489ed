#include "Support/PeerProcess.h"
#include "Support/ProcessTable.h"
#include "Support/PtyProcess.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// A plain loopback TCP client, enough to speak HTTP/1.1 by hand.
class LoopbackClient {
public:
    explicit LoopbackClient(int port)
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (_fd < 0 || connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("connect to the loopback peer: ") + std::strerror(errno));
    }
    ~LoopbackClient()
    {
        if (_fd >= 0)
            close(_fd);
    }

    void Send(std::string_view bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            done += static_cast<size_t>(n);
        }
    }

    // Reads until the text holds `count` bytes, the peer closes or the time runs out.
    std::string Receive(size_t count, std::chrono::milliseconds timeout = 30s)
    {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text.size() < count && !_closed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{_fd, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = recv(_fd, buffer, std::min(sizeof buffer, count - text.size()), 0);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
            } else {
                _closed = true;
                _closeError = n < 0 ? errno : 0;
            }
        }
        return text;
    }

    std::string ReceiveToClose(std::chrono::milliseconds timeout = 30s) { return Receive(SIZE_MAX, timeout); }
    bool Closed() const { return _closed; }
    // 0 for an orderly close (FIN), the errno of a reset otherwise.
    int CloseError() const { return _closeError; }

private:
    int _fd = -1;
    bool _closed = false;
    int _closeError = 0;
};

bool UserExists(const std::string& name)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
}

bool PathExists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Another test program's folder /tmp/qorva-<tag>-XXXXXX, held as its live owner holds it until
// Kill() ends that owner without its destructors. A sweep judges it once it names its owner:
// write "owner" last.
class ForeignFolder {
public:
    explicit ForeignFolder(const std::string& tag) : _path("/tmp/qorva-" + tag + "-XXXXXX")
    {
        if (mkdtemp(_path.data()) == nullptr)
            throw std::runtime_error("cannot make " + _path + ": " + std::strerror(errno));
        _lock = open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (_lock < 0 || flock(_lock, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + _path + ": " + std::strerror(errno));
    }
    ~ForeignFolder()
    {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ForeignFolder(const ForeignFolder&) = delete;
    ForeignFolder& operator=(const ForeignFolder&) = delete;

    const std::string& Path() const { return _path; }
    void Write(const std::string& name, const std::string& text) const { WriteWholeFile(_path + "/" + name, text); }
    // The kernel drops the lock of a program that ends.
    void Kill()
    {
        if (_lock >= 0)
            close(_lock);
        _lock = -1;
    }

private:
    std::string _path;
    int _lock = -1;
};

// ---------------------------------------------------------------- sshd

TEST(SshServerTest, ClientKeyLogsInAndRunsACommand)
{
    SshServer& server = SshServer::Shared();
    SshClientOptions options;
    options.remoteCommand = {"echo", "ok"};
    CommandResult result = RunCommand(server.SshCommandLine(options), {}, 30s);
    ASSERT_TRUE(result.Succeeded()) << result.Outcome() << "\n" << result.output << "\nsshd:\n" << server.Log();
    // -tt: the remote terminal turns the line feed into CR LF.
    EXPECT_NE(result.output.find("ok\r\n"), std::string::npos) << result.output;
}

// The fixture must be a real gate: a foreign key or a changed host key is refused.
TEST(SshServerTest, ForeignClientKeyAndChangedHostKeyAreRefused)
{
    SshServer& server = SshServer::Shared();
    TemporaryDirectory scratch("sshcheck");
    std::string foreignKey = scratch.File("foreign");
    RunCommandOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", foreignKey});
    std::string otherHostKey = scratch.File("otherhost");
    RunCommandOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", otherHostKey});
    std::string pub = ReadWholeFile(otherHostKey + ".pub");
    std::string wrongKnownHosts = scratch.File("known_hosts");
    WriteWholeFile(wrongKnownHosts, "[127.0.0.1]:" + std::to_string(server.Port()) + " " +
                                        pub.substr(0, pub.find(' ', pub.find(' ') + 1)) + "\n");

    // Each case swaps one value of the fixture's own command line.
    struct Case {
        const char* name;
        std::string original;
        std::string replacement;
        const char* expected;
    } cases[] = {
        {"foreign key", server.ClientKeyPath(), foreignKey, "Permission denied"},
        {"changed host key", "UserKnownHostsFile=" + server.KnownHostsPath(), "UserKnownHostsFile=" + wrongKnownHosts,
         "REMOTE HOST IDENTIFICATION HAS CHANGED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshClientOptions options;
        options.forceTty = false;
        options.remoteCommand = {"echo", "ok"};
        std::vector<std::string> argv = server.SshCommandLine(options);
        auto value = std::find(argv.begin(), argv.end(), c.original);
        ASSERT_NE(value, argv.end());
        *value = c.replacement;
        CommandResult result = RunCommand(argv, {}, 30s);
        EXPECT_FALSE(result.Succeeded()) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    }
}

TEST(SshServerTest, PasswordLoginOnAPseudoTerminal)
{
    ASSERT_EQ(geteuid(), 0u) << "password logins need root to create the throw-away user";
    SshServer& server = SshServer::Shared();
    struct Case {
        const char* name;
        bool rightPassword;
        const char* expected;
    } cases[] = {
        {"right password", true, "pw-ok"},
        {"wrong password", false, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshClientOptions options;
        options.auth = SshAuth::Password;
        options.remoteCommand = {"echo", "pw-ok"};
        PtyProcess ssh(server.SshCommandLine(options));
        ssh.ReadUntil("password:", 60s);
        ssh.Write((c.rightPassword ? server.Password() : server.Password() + "x") + "\n");
        EXPECT_NO_THROW(ssh.ReadUntil(c.expected, 60s)) << server.Log();
        auto status = ssh.WaitForExit(60s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(WIFEXITED(*status) && WEXITSTATUS(*status) == 0, c.rightPassword);
    }
}

// A server starts without sessions, in its own PID namespace and sharing the machine's: tests
// count their logins from there. Each open login is one session, gone when its client goes.
TEST(SshServerTest, StartsIdleAndCountsEachOpenLogin)
{
    for (bool const machineProcesses : {false, true}) {
        SCOPED_TRACE(machineProcesses ? "machine's processes" : "own processes");
        SshServer::Options options;
        options.machineProcesses = machineProcesses;
        SshServer server(options);
        EXPECT_EQ(server.SessionCount(), 0);
        SshClientOptions login;
        login.remoteCommand = {"echo started; sleep 60"};
        std::vector<std::unique_ptr<PtyProcess>> clients;
        for (int open = 1; open <= 2; ++open) {
            clients.push_back(std::make_unique<PtyProcess>(server.SshCommandLine(login)));
            clients.back()->ReadUntil("started", 30s);
            EXPECT_EQ(server.SessionCount(), open);
        }
        clients.clear();
        EXPECT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount();
    }
}

TEST(SshServerTest, TeardownStopsTheServerAndDeletesTheUser)
{
    ASSERT_EQ(geteuid(), 0u) << "the throw-away user needs root";
    int port = 0;
    std::string user, directory;
    std::unique_ptr<PtyProcess> openSession;
    {
        SshServer::Options options;
        options.passwordUser = true;
        options.passwordUserShell = "/bin/sh";
        SshServer server(options);
        port = server.Port();
        user = server.PasswordUser();
        directory = server.Directory();
        ASSERT_TRUE(UserExists(user));
        ASSERT_TRUE(PortAccepts(port));
        // A session of the user still open at teardown must not keep the user alive.
        SshClientOptions asUser;
        asUser.user = user;
        asUser.remoteCommand = {"echo started; sleep 60"};
        openSession = std::make_unique<PtyProcess>(server.SshCommandLine(asUser));
        openSession->ReadUntil("started", 60s);
    }
    EXPECT_FALSE(UserExists(user));
    EXPECT_FALSE(PathExists(SshServer::UserLockPath(user)));
    EXPECT_FALSE(PortAccepts(port));
    EXPECT_FALSE(PathExists(directory));
}

// A login ended outright (its exit trap never runs) leaves its error file in the machine's /tmp,
// named after its shell and the server's PID namespace: once that namespace is gone, no later
// login can tell it from a live login's. The server's end removes it, and nothing named after
// another namespace (another run's server's logins, or a login to this machine).
TEST(SshServerTest, TeardownRemovesTheErrorFilesOfItsLoginsEndedOutright)
{
    ASSERT_EQ(geteuid(), 0u) << "the server's PID namespace needs root";
    // "pid:[NUMBER]".
    std::string ownNamespace;
    for (char const c : PidNamespaceOf(getpid()))
        if (c >= '0' && c <= '9')
            ownNamespace += c;
    // The file of a login to this machine that is still on: named after a running shell, which
    // the sweep of any other test's login to this machine keeps too (it removes those of gone
    // logins). The shell waits on a pipe the test holds; the file is made once it runs (its
    // copy of `execed` closes at the exec).
    int hold[2];
    int execed[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    pid_t const shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        dup2(hold[0], 0);
        execl("/bin/sh", "sh", "-c", "read line", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(hold[0]);
    close(execed[1]);
    char none;
    while (read(execed[0], &none, 1) < 0 && errno == EINTR) {}
    close(execed[0]);
    std::shared_ptr<void> const endShell(nullptr, [&](void*) {
        close(hold[1]);
        while (waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {}
    });
    std::string const other = "/tmp/ostiv.err." + std::to_string(shell) + ".0123456789abcdef." + ownNamespace;
    WriteWholeFile(other, "");
    std::shared_ptr<void> const removeOther(nullptr, [&other](void*) { unlink(other.c_str()); });
    std::string left;
    {
        SshServer server;
        SshClientOptions login;
        login.remoteCommand = {"f=/tmp/ostiv.err.$$.fedcba9876543210.`readlink /proc/$$/ns/pid | tr -dc 0-9`; "
                               ": >\"$f\"; echo \"made $f end\"; kill -9 $$"};
        CommandResult const result = RunCommand(server.SshCommandLine(login), {}, 60s);
        size_t const start = result.output.find("made /tmp/");
        ASSERT_NE(start, std::string::npos) << result.output << "\nsshd:\n" << server.Log();
        left = result.output.substr(start + 5, result.output.find(" end", start) - start - 5);
        ASSERT_TRUE(PathExists(left)) << left;
    }
    EXPECT_FALSE(PathExists(left)) << left;
    EXPECT_TRUE(PathExists(other)) << other;
}

// A throw-away user's lock as the program that made the user holds it; let go (and its file
// removed) at the end of the scope, whatever ends it.
class HeldUserLock
{
public:
    explicit HeldUserLock(std::string const& user)
        : _path(SshServer::UserLockPath(user)), _fd(SshServer::LockUser(user))
    {
    }
    ~HeldUserLock()
    {
        unlink(_path.c_str());
        LetGo();
    }
    HeldUserLock(HeldUserLock const&) = delete;
    HeldUserLock& operator=(HeldUserLock const&) = delete;
    // As the program's death does: the file stays, unlocked.
    void LetGo()
    {
        if (_fd >= 0)
            close(_fd);
        _fd = -1;
    }

private:
    std::string _path;
    int _fd;
};

// A test program killed by a sanitizer abort or a time-out leaves sshd, the user and the
// directory behind; the next start removes them, and nothing of a live program, even one whose
// process id means nothing here (it runs in a PID namespace of its own).
TEST(SshServerTest, NextStartRemovesLeftoversOfADeadProgramOnly)
{
    ASSERT_EQ(geteuid(), 0u) << "the throw-away user needs root";
    // The id either program wrote: no process of this namespace has it.
    pid_t dead = SpawnProcess({"true"}, -1, -1, -1);
    ASSERT_TRUE(WaitForExit(dead, 30s));
    for (bool const live : {false, true}) {
        SCOPED_TRACE(live ? "a live program of another PID namespace" : "a killed program");
        ForeignFolder folder("sshd");
        // Stands in for the program's sshd: its command line names the directory.
        pid_t server = SpawnProcess({PythonInterpreter(), "-c", "import time; time.sleep(60)", folder.Path()}, -1, -1, -1);
        std::string const user = "qorvat" + RandomText(8, "abcdefghijklmnopqrstuvwxyz");
        folder.Write("server.pid", std::to_string(server) + "\n");
        folder.Write("user", user + "\n");
        folder.Write("owner", std::to_string(dead) + "\n");
        // A live program holds its user's lock from before the user is made: the start of a
        // program whose /tmp is another (a second run of the suite) keeps the user too.
        std::optional<HeldUserLock> lock;
        if (live)
            lock.emplace(user);
        RunAccountCommandOrThrow({"useradd", "-M", "-s", "/bin/sh", "-c", "qorva test user", user});
        if (!live)
            folder.Kill();

        SshServer started;
        EXPECT_EQ(PathExists(folder.Path()), live);
        EXPECT_EQ(UserExists(user), live);
        bool const stopped = WaitForExit(server, live ? 0ms : 30s);
        EXPECT_EQ(stopped, !live);
        if (!stopped)
            StopProcess(server, SIGKILL, 1s);
        if (UserExists(user))
            RunAccountCommand({"userdel", "-f", user});
    }
}

// Two test programs whose /tmp differ (a mount namespace each, as two runs of the suite side by
// side may have) see none of each other's server folders: a user's lock, held by the program
// that made it, is what tells the other program's start that the user is live.
TEST(SshServerTest, NextStartKeepsAUserWhoseLockIsHeldWhateverItsTmpShows)
{
    ASSERT_EQ(geteuid(), 0u) << "the throw-away user needs root";
    for (bool const held : {true, false}) {
        SCOPED_TRACE(held ? "its program lives" : "its program died");
        std::string const user = "qorvat" + RandomText(8, "abcdefghijklmnopqrstuvwxyz");
        HeldUserLock lock(user);
        RunAccountCommandOrThrow({"useradd", "-M", "-s", "/bin/sh", "-c", "qorva test user", user});
        if (!held)
            lock.LetGo();

        SshServer started;
        EXPECT_EQ(UserExists(user), held);
        EXPECT_EQ(PathExists(SshServer::UserLockPath(user)), held);
        if (UserExists(user))
            RunAccountCommand({"userdel", "-f", user});
    }
}

// ---------------------------------------------------------------- pseudo-terminal

TEST(PtyProcessTest, ChildRunsOnTheTerminalAndAnswersWrites)
{
    PtyProcess shell({"/bin/sh", "-i"}, PtyProcess::Options{{"PS1=$ ", "TERM=dumb"}, 500, 50, {}});
    shell.Write("tty; echo sum=$((6*7))\n");
    std::string text = shell.ReadUntil("sum=42", 30s);
    EXPECT_NE(text.find("/dev/pts/"), std::string::npos) << text;

    EXPECT_THROW(shell.ReadUntil("never-printed", 200ms), std::runtime_error);
    shell.Write("exit 3\n");
    auto status = shell.WaitForExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

// A needle whose first bytes came with an earlier read (a line end printed ahead of the next
// line) is found when that read's unconsumed tail is handed back.
TEST(PtyProcessTest, ANeedleBegunInAnEarlierReadIsFoundFromItsTail)
{
    PtyProcess shell({"/bin/sh", "-i"}, PtyProcess::Options{{"PS1=$ ", "TERM=dumb"}, 500, 50, {}});
    // No echo, and the words split in the command line: only the output can match.
    shell.Write("stty -echo; printf '%s\\n' le''ft; read x; printf '%s\\n' ri''ght\n");
    std::string const first = shell.ReadUntil("left\r\n", 30s);
    ASSERT_EQ(first.substr(first.size() - 2), "\r\n") << "the shell waits at its read after the line end";
    shell.Write("\n");
    std::string const second = shell.ReadUntil("\r\nright", 30s, first);
    EXPECT_EQ(second.find("\r\nright"), std::string::npos) << "the line end came with the first read";
    EXPECT_NE(second.find("right"), std::string::npos) << second;
    shell.Write("exit\n");
    EXPECT_TRUE(shell.WaitForExit(30s).has_value());
}

// ---------------------------------------------------------------- certificates

TEST(TestCertificatesTest, ChainsAndNamesVerifyAsIntended)
{
    const TestCertificates& certs = TestCertificates::Shared();
    struct Case {
        const char* name;
        const TestCertificate& certificate;
        const TestCertificate& issuer;
        std::vector<std::string> checks;
        bool verifies;
    } cases[] = {
        {"server for 127.0.0.1", certs.Server(), certs.Ca(), {"-purpose", "sslserver", "-verify_ip", "127.0.0.1"}, true},
        {"server for ::1", certs.Server(), certs.Ca(), {"-verify_ip", "::1"}, true},
        {"server for localhost", certs.Server(), certs.Ca(), {"-verify_hostname", "localhost"}, true},
        {"other host chains", certs.OtherHost(), certs.Ca(), {"-verify_hostname", TestCertificates::OtherHostName}, true},
        {"other host is not 127.0.0.1", certs.OtherHost(), certs.Ca(), {"-verify_ip", "127.0.0.1"}, false},
        {"untrusted", certs.Untrusted(), certs.Ca(), {}, false},
        {"client", certs.Client(), certs.ClientCa(), {"-purpose", "sslclient"}, true},
        {"client not from the server CA", certs.Client(), certs.Ca(), {}, false},
        {"server not a client", certs.Server(), certs.Ca(), {"-purpose", "sslclient"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"openssl", "verify", "-CAfile", c.issuer.certificatePath};
        argv.insert(argv.end(), c.checks.begin(), c.checks.end());
        argv.push_back(c.certificate.certificatePath);
        CommandResult result = RunCommand(argv);
        EXPECT_EQ(result.Succeeded(), c.verifies) << result.output;
    }
}

TEST(TestCertificatesTest, EveryKeyIsRsa2048SignedWithSha256AndMatchesItsCertificate)
{
    const TestCertificates& certs = TestCertificates::Shared();
    for (const TestCertificate* c : {&certs.Ca(), &certs.Server(), &certs.OtherHost(), &certs.Untrusted(),
                                     &certs.ClientCa(), &certs.Client()}) {
        SCOPED_TRACE(c->certificatePath);
        std::string text = RunCommandOrThrow({"openssl", "x509", "-noout", "-text", "-in", c->certificatePath});
        EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
        EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
        EXPECT_EQ(RunCommandOrThrow({"openssl", "x509", "-noout", "-pubkey", "-in", c->certificatePath}),
                  RunCommandOrThrow({"openssl", "pkey", "-pubout", "-in", c->keyPath}));
        EXPECT_NE(c->KeyPem().find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    }
    std::string fromPkcs12 = RunCommandOrThrow(
        {"openssl", "pkcs12", "-in", certs.ClientPkcs12Path(), "-passin", "pass:", "-nokeys", "-clcerts"});
    EXPECT_NE(fromPkcs12.find("Qorva Test Collector"), std::string::npos) << fromPkcs12;
}

TEST(TestCertificatesTest, Base64TextDecodesToThePem)
{
    struct Case {
        std::string_view bytes;
        std::string_view base64;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(c.bytes), c.base64) << c.base64;

    const TestCertificate& server = TestCertificates::Shared().Server();
    std::string text = server.CertificateBase64();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(RunCommandOrThrow({"openssl", "base64", "-d", "-A"}, text), server.CertificatePem());
    EXPECT_EQ(RunCommandOrThrow({"openssl", "base64", "-d", "-A"}, server.KeyBase64()), server.KeyPem());
}

// ---------------------------------------------------------------- TLS server

struct TlsRun {
    std::vector<std::string> clientLines;
    std::vector<std::string> serverLines;
};

TlsRun RunTls(const std::vector<std::string>& serverArgs, const std::vector<std::string>& probeArgs, size_t connections)
{
    const TestCertificates& certs = TestCertificates::Shared();
    TemporaryDirectory scratch("tlsrun");
    std::string log = scratch.File("tls.jsonl");
    std::vector<std::string> args = {"--log", log};
    bool ownCertificate = std::find(serverArgs.begin(), serverArgs.end(), "--cert") != serverArgs.end();
    if (!ownCertificate)
        args.insert(args.end(), {"--cert", certs.Server().certificatePath, "--key", certs.Server().keyPath});
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    PeerProcess server = PeerProcess::Python("tls_server.py", args);

    std::vector<std::string> probe = {PythonInterpreter(), SupportServerScript("tls_probe.py"), "--port",
                                      std::to_string(server.Port()), "--connections", std::to_string(connections)};
    probe.insert(probe.end(), probeArgs.begin(), probeArgs.end());
    std::string output = RunCommandOrThrow(probe);
    TlsRun run;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        run.clientLines.push_back(output.substr(start, end - start));
    run.serverLines = WaitForLines(log, connections);
    // Lines are written as connections end, which need not be the order they began in.
    std::sort(run.serverLines.begin(), run.serverLines.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(JsonField(a, "connection")) < std::stoi(JsonField(b, "connection"));
    });
    return run;
}

TEST(TlsServerTest, RecordsWhatTheClientDid)
{
    const TestCertificates& certs = TestCertificates::Shared();
    const std::string ca = certs.Ca().certificatePath;
    struct Case {
        const char* name;
        std::vector<std::string> server;
        std::vector<std::string> client;
        size_t connections;
        const char* field;           // checked in the server's last log line
        const char* expected;
    } cases[] = {
        {"SNI sent", {}, {"--ca", ca, "--sni", "localhost", "--send", "hello"}, 1, "sni", "localhost"},
        {"no SNI", {}, {"--ca", ca, "--send", "hello"}, 1, "sni", "null"},
        {"resumed by ticket, TLS 1.2", {"--tls-version", "1.2"}, {"--ca", ca, "--send", "x"}, 2, "session_reused", "true"},
        {"resumed by session id", {"--tls-version", "1.2", "--no-tickets"}, {"--ca", ca, "--send", "x"}, 2,
         "session_reused", "true"},
        {"IPv6 loopback", {"--host", "::1"}, {"--host", "::1", "--ca", ca, "--sni", "localhost", "--send", "x"}, 1,
         "sni", "localhost"},
        {"pinned version", {"--tls-version", "1.2"}, {"--ca", ca, "--send", "x"}, 1, "version", "TLSv1.2"},
        {"client certificate", {"--client-ca", certs.ClientCa().certificatePath, "--client-cert", "required"},
         {"--ca", ca, "--cert", certs.Client().certificatePath, "--key", certs.Client().keyPath, "--send", "x"}, 1,
         "client_certificate", "Qorva Test Collector"},
        {"one record per 16 KiB", {"--mode", "silent"}, {"--ca", ca, "--send-bytes", "40000", "--expect-bytes", "0"}, 1,
         "reads", "[16384, 16384, 7232]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRun run = RunTls(c.server, c.client, c.connections);
        ASSERT_EQ(run.clientLines.size(), c.connections);
        EXPECT_EQ(JsonField(run.clientLines.back(), "error"), "null") << run.clientLines.back();
        EXPECT_EQ(JsonField(run.serverLines.back(), c.field), c.expected) << run.serverLines.back();
    }
}

TEST(TlsServerTest, EchoesAndSendsTheRequestedBytes)
{
    const std::string ca = TestCertificates::Shared().Ca().certificatePath;
    TlsRun echo = RunTls({}, {"--ca", ca, "--sni", "localhost", "--send", "ping-pong"}, 1);
    EXPECT_EQ(JsonField(echo.clientLines[0], "received"), "ping-pong");
    EXPECT_EQ(JsonField(echo.serverLines[0], "received"), "9");

    TlsRun sent = RunTls({"--mode", "send", "--send-bytes", "300"}, {"--ca", ca}, 1);
    EXPECT_EQ(JsonField(sent.clientLines[0], "received_bytes"), "300");
    EXPECT_EQ(JsonField(sent.clientLines[0], "received").substr(0, 5), std::string("\x00\x01\x02\x03\x04", 5));
    EXPECT_EQ(JsonField(sent.serverLines[0], "sent"), "300");
}

TEST(TlsServerTest, RefusedHandshakesAreLogged)
{
    const TestCertificates& certs = TestCertificates::Shared();
    struct Case {
        const char* name;
        std::vector<std::string> server;
        std::vector<std::string> client;
        const char* clientError;
    } cases[] = {
        {"untrusted server", {"--cert", certs.Untrusted().certificatePath, "--key", certs.Untrusted().keyPath},
         {"--ca", certs.Ca().certificatePath, "--sni", "localhost", "--send", "x"}, "CERTIFICATE_VERIFY_FAILED"},
        {"missing client certificate",
         {"--client-ca", certs.ClientCa().certificatePath, "--client-cert", "required", "--tls-version", "1.2"},
         {"--ca", certs.Ca().certificatePath, "--send", "x"}, "HANDSHAKE_FAILURE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRun run = RunTls(c.server, c.client, 1);
        EXPECT_NE(JsonField(run.clientLines[0], "error").find(c.clientError), std::string::npos) << run.clientLines[0];
        EXPECT_NE(JsonField(run.serverLines[0], "error"), "null") << run.serverLines[0];
        EXPECT_EQ(JsonField(run.serverLines[0], "client_certificate"), "null");
    }
}

// ---------------------------------------------------------------- HTTP server

class HttpServerTest : public ::testing::Test {
protected:
    PeerProcess Start(const std::string& script, std::vector<std::string> extra = {})
    {
        std::string scriptPath = _scratch.File("script.json");
        WriteWholeFile(scriptPath, script);
        std::vector<std::string> args = {"--script", scriptPath, "--record", Record()};
        args.insert(args.end(), extra.begin(), extra.end());
        return PeerProcess::Python("http_server.py", args);
    }
    std::string Record() const { return _scratch.File("record"); }
    std::vector<std::string> Requests(size_t count) { return WaitForLines(Record() + "/requests.jsonl", count); }
    std::string RequestBytes(int number) { return ReadWholeFile(Record() + "/request-" + std::to_string(number) + ".bin"); }

    TemporaryDirectory _scratch{"httprun"};
};

TEST_F(HttpServerTest, RecordsRequestsExactlyAndRepliesInOrderOnOneConnection)
{
    PeerProcess server = Start(R"([
        {"status": 200, "headers": [["Content-Type", "application/json"]], "body": "{\"a\":1}"},
        {"raw": "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", "byte_per_write": true},
        {"status": 200, "body": "hello world", "chunked": 4}
    ])");
    const std::string get = "GET /api/x?y=1 HTTP/1.1\r\nUser-Agent: OSTIV \"1.0\"\r\nHost: 127.0.0.1:1\r\n\r\n";
    const std::string post = "POST /soap HTTP/1.1\r\nHost: h:1\r\nContent-Length: 5\r\n\r\n<a/>\n";
    const std::string chunkedPost = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
        "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n"
        "4\r\nhell\r\n4\r\no wo\r\n3\r\nrld\r\n0\r\n\r\n",
    };
    LoopbackClient client(server.Port());
    const std::string requests[] = {get, post, chunkedPost};
    for (int i = 0; i < 3; ++i) {
        client.Send(requests[i]);
        EXPECT_EQ(client.Receive(replies[i].size()), replies[i]);
    }
    std::vector<std::string> log = Requests(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RequestBytes(i + 1), requests[i]);
        EXPECT_EQ(JsonField(log[i], "connection"), "1");
        EXPECT_EQ(JsonField(log[i], "complete"), "true");
    }
    EXPECT_EQ(JsonField(log[0], "target"), "/api/x?y=1");
    EXPECT_EQ(JsonField(log[1], "body_length"), "5");
    EXPECT_EQ(JsonField(log[2], "body_length"), "13");

    // The script has run out: the next request is recorded and the connection closed unanswered.
    client.Send(get);
    EXPECT_EQ(client.ReceiveToClose(), "");
    EXPECT_TRUE(client.Closed());
}

TEST_F(HttpServerTest, ExpectContinueHoldsTheBodyUntilTheInterimReply)
{
    PeerProcess server = Start(R"([
        {"status": 200, "body": "done"},
        {"status": 417, "body": "", "continue": false}
    ])");
    const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    LoopbackClient client(server.Port());
    client.Send(head);
    EXPECT_EQ(client.Receive(interim.size()), interim);
    client.Send("body");
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 4\r\n\r\ndone";
    EXPECT_EQ(client.Receive(final.size()), final);
    std::vector<std::string> log = Requests(1);
    EXPECT_EQ(RequestBytes(1), head + "body");
    EXPECT_EQ(JsonField(log[0], "continue_sent"), "true");
    EXPECT_EQ(JsonField(log[0], "early_body_bytes"), "0");

    // Without the interim reply the server answers at once and never waits for the body.
    client.Send(head);
    std::string refused = client.Receive(12, 30s);
    EXPECT_EQ(refused, "HTTP/1.1 417");
    log = Requests(2);
    EXPECT_EQ(JsonField(log[1], "continue_sent"), "false");
    EXPECT_EQ(JsonField(log[1], "body_length"), "0");
}

TEST_F(HttpServerTest, EarlyBodyIsReported)
{
    PeerProcess server = Start(R"([{"status": 200, "body": ""}])");
    LoopbackClient client(server.Port());
    client.Send("POST /x HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\nbody");
    client.Receive(SIZE_MAX, 1s);
    EXPECT_EQ(JsonField(Requests(1)[0], "early_body_bytes"), "4");
}

TEST_F(HttpServerTest, ConnectionEndsAsScripted)
{
    PeerProcess server = Start(R"([
        {"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", "close": true},
        {"raw": "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncut", "reset": true},
        {"no_reply": true},
        {"steps": [{"send": "HTTP/1.1 200 OK\r\n"}, {"pause": 0.2}, {"send": "Content-Length: 0\r\n\r\n"}]},
        {"interim": "HTTP/1.1 100 Continue\r\n\r\n", "status": 204, "headers": [], "content_length": false}
    ])");
    const std::string request = "GET / HTTP/1.1\r\nHost: h:1\r\n\r\n";
    struct Case {
        const char* name;
        std::string expected;
        bool closed;
        bool reset;
    } cases[] = {
        {"orderly close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", true, false},
        {"reset", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncut", true, true},
        {"no reply", "", false, false},
        {"steps", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false},
        {"unasked interim reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server.Port());
        client.Send(request);
        size_t wanted = c.closed ? SIZE_MAX : std::max<size_t>(c.expected.size(), 1);
        // Only the silent connection waits its bound out; the others end the read themselves.
        std::string received = client.Receive(wanted, c.closed || !c.expected.empty() ? 30s : 1s);
        EXPECT_EQ(received, c.expected);
        if (c.closed) {
            EXPECT_TRUE(client.Closed());
            EXPECT_EQ(client.CloseError() != 0, c.reset) << std::strerror(client.CloseError());
        } else {
            EXPECT_FALSE(client.Closed());
        }
    }
    EXPECT_EQ(Requests(5).size(), 5u);
}

TEST_F(HttpServerTest, ServesOverTlsAndRecordsTheServerName)
{
    const TestCertificates& certs = TestCertificates::Shared();
    PeerProcess server = Start(R"([{"status": 200, "body": "<ok/>"}])",
                               {"--cert", certs.Server().certificatePath, "--key", certs.Server().keyPath});
    std::string request = "GET /secure HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::string output = RunCommandOrThrow({PythonInterpreter(), SupportServerScript("tls_probe.py"), "--port",
                                            std::to_string(server.Port()), "--ca", certs.Ca().certificatePath,
                                            "--sni", "localhost", "--send", request});
    std::string reply = output.substr(0, output.find('\n'));
    EXPECT_EQ(JsonField(reply, "error"), "null") << output;
    EXPECT_EQ(JsonField(reply, "received").rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << output;
    std::vector<std::string> log = Requests(1);
    EXPECT_EQ(RequestBytes(1), request);
    EXPECT_EQ(JsonField(log[0], "sni"), "localhost");
}

// ---------------------------------------------------------------- peer processes

TEST(PeerProcessTest, StartFailuresAreReportedWithTheChildsOutput)
{
    const std::string python = PythonInterpreter();
    // Only the silent child waits out its time-out; the others end the wait themselves, however
    // slowly the interpreter starts.
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        const char* expected;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"exits at once", {python, "-c", "import sys; sys.stderr.write('boom-marker'); sys.exit(3)"}, "boom-marker",
         60s},
        {"prints no port", {python, "-c", "import time; time.sleep(60)"}, "printed no port", 1s},
        {"prints something else", {python, "-c", "print('ready'); import time; time.sleep(60)"}, "'ready'", 60s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PeerProcess peer(c.argv, c.timeout);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(PeerProcessTest, StopEndsTheServer)
{
    PeerProcess server = PeerProcess::Python("http_server.py", {});
    ASSERT_TRUE(PortAccepts(server.Port()));
    PeerProcess moved = std::move(server);
    EXPECT_TRUE(moved.IsRunning());
    moved.Stop();
    EXPECT_FALSE(moved.IsRunning());
    EXPECT_FALSE(PortAccepts(moved.Port()));
}

// A test program that dies leaves no listener behind: the servers follow their parent.
TEST(PeerProcessTest, ServerEndsWithItsParent)
{
    for (const char* script : {"http_server.py", "tls_server.py"}) {
        SCOPED_TRACE(script);
        std::string command = ShellWord(PythonInterpreter()) + " " + ShellWord(SupportServerScript(script));
        if (std::string(script) == "tls_server.py")
            command += " --cert " + ShellWord(TestCertificates::Shared().Server().certificatePath) + " --key " +
                       ShellWord(TestCertificates::Shared().Server().keyPath);
        // The shell ends once the server has printed its port (so it already watches
        // its parent: a server still starting when the shell ended would take the
        // adopting process for its parent). The server's standard error still holds
        // the output pipe until it ends.
        const std::string shell = "f=$(mktemp); " + command +
                                  " > \"$f\" & until [ -s \"$f\" ]; do sleep 0.1; done; rm -f \"$f\"";
        CommandResult result = RunCommand({"/bin/sh", "-c", shell}, {}, 30s);
        EXPECT_FALSE(result.timedOut) << "the server outlived its parent";
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
}

TEST(TestCertificatesTest, FoldersOfDeadProgramsAreRemoved)
{
    pid_t dead = SpawnProcess({"true"}, -1, -1, -1);
    ASSERT_TRUE(WaitForExit(dead, 30s));
    char pattern[] = "/tmp/qorva-certs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    WriteWholeFile(std::string(pattern) + "/owner", std::to_string(dead) + "\n");
    TestCertificates certificates;
    EXPECT_FALSE(PathExists(pattern));
    EXPECT_TRUE(PathExists(certificates.Directory()));
}

TEST(JsonFieldTest, ReadsTopLevelValues)
{
    const std::string line =
        R"({"a": "x\"y\\z\n\u00e9", "n": -12, "t": true, "z": null, "list": [1, [2, "]"], {"k": "}"}], "o": {"a": 1}})";
    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {
        {"a", "x\"y\\z\n\xc3\xa9"}, {"n", "-12"}, {"t", "true"}, {"z", "null"},
        {"list", R"([1, [2, "]"], {"k": "}"}])"}, {"o", R"({"a": 1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonField(line, c.key), c.expected) << c.key;
    EXPECT_FALSE(JsonHasField(line, "k"));
    EXPECT_THROW(JsonField(line, "missing"), std::runtime_error);
    EXPECT_THROW(JsonField("not json", "a"), std::runtime_error);
}

}  // namespace
}  // namespace Qorva::Test
