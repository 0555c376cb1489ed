/*
 * Runs the openssl command to make a set of test keys and certificates, and keeps the paths of the
 * resulting files in one object. Name fixes every path first; Make then creates the keys, the two
 * CAs, the certificates they sign and the combined files, in that order because each step reads
 * files of earlier ones. Shared hands out one set per process: either a set in a folder the object
 * owns, or, when QORVA_BUILD_DIR is set, the build tree's set of the day, which SharedFolder finds
 * or makes under a file lock.
 */
#include "Support/TestCertificates.h"

#include "Support/Subprocess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace Qorva::Test {

namespace {

constexpr const char* Days = "30";

// Key generation is most of the cost; the keys are made side by side.
void NewKeys(const std::string& dir, const std::vector<std::string>& names)
{
    // std::launch::async gives each key a thread of its own; a deferred task would only start in
    // wait(), one key after the other. Each task holds its own copy of the path.
    std::vector<std::future<void>> running;
    for (const auto& name : names)
        running.push_back(std::async(std::launch::async, [keyPath = (dir + "/" + name + ".key")] {
            RunCommandOrThrow({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                               keyPath});
        }));
    // Every key is finished before the first get() can throw, so no openssl is still writing into
    // the folder when the caller sees the failure.
    for (auto& key : running)
        key.wait();
    for (auto& key : running)
        key.get();  // rethrows the first failure
}

// A CA's self-signed certificate, or a self-signed leaf when `extensions` say so.
void SelfSigned(const std::string& dir, TestCertificate& out, std::string_view name,
                const std::string& subject, const std::string& extensions, int serial)
{
    out.keyPath = (dir + "/" + std::string(name) + ".key");
    out.certificatePath = (dir + "/" + std::string(name) + ".cer");
    std::string extFile = (dir + "/" + std::string(name) + ".ext");
    WriteWholeFile(extFile, "[v3]\n" + extensions);
    // The request carries only the subject and the public key. The extensions come from extFile,
    // whose section heading [v3] must match the name given to -extensions.
    std::string request = (dir + "/" + std::string(name) + ".csr");
    RunCommandOrThrow({"openssl", "req", "-new", "-key", out.keyPath, "-subj", subject, "-out", request});
    // -signkey signs with the certificate's own key, which makes issuer and subject the same.
    RunCommandOrThrow({"openssl", "x509", "-req", "-in", request, "-signkey", out.keyPath, "-sha256", "-days", Days,
                       "-set_serial", std::to_string(serial), "-extfile", extFile,
                       "-extensions", "v3", "-out", out.certificatePath});
}

// Signs with another certificate's key. The issuer's certificate and key files are read here, so
// the issuer must have been made before. The serial is given explicitly, so openssl needs no
// serial file beside the CA; Make gives each certificate a different one.
void Issued(const std::string& dir, TestCertificate& out, std::string_view name, const std::string& subject,
            const std::string& extensions, const TestCertificate& issuer, int serial)
{
    out.keyPath = (dir + "/" + std::string(name) + ".key");
    out.certificatePath = (dir + "/" + std::string(name) + ".cer");
    std::string extFile = (dir + "/" + std::string(name) + ".ext");
    std::string request = (dir + "/" + std::string(name) + ".csr");
    WriteWholeFile(extFile, "[v3]\n" + extensions);
    RunCommandOrThrow({"openssl", "req", "-new", "-key", out.keyPath, "-subj", subject, "-out", request});
    RunCommandOrThrow({"openssl", "x509", "-req", "-in", request, "-CA", issuer.certificatePath, "-CAkey",
                       issuer.keyPath, "-set_serial", std::to_string(serial), "-sha256", "-days", Days,
                       "-extfile", extFile, "-extensions", "v3", "-out", out.certificatePath});
}

// The subject key identifier is what authorityKeyIdentifier=keyid in the issued certificates is
// taken from.
const char* const CaExtensions =
    "basicConstraints=critical,CA:TRUE\n"
    "keyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\n";

// Used for both Server() and Untrusted(), so a client that checks names finds no difference there
// and can refuse the latter only for its issuer.
const char* const LoopbackNames = "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n";

// `names` is appended as it is and must be a whole extension line with its line feed.
std::string ServerExtensions(const std::string& names)
{
    return "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectKeyIdentifier=hash\n"
           "authorityKeyIdentifier=keyid\n" + names;
}

}  // namespace

std::string TestCertificate::CertificatePem() const { return ReadWholeFile(certificatePath); }
std::string TestCertificate::KeyPem() const { return ReadWholeFile(keyPath); }
std::string TestCertificate::CertificateBase64() const { return Base64Encode(CertificatePem()); }
std::string TestCertificate::KeyBase64() const { return Base64Encode(KeyPem()); }

std::string TestCertificate::Sha256Fingerprint() const
{
    // "sha256 Fingerprint=AB:CD:..." (the label's case differs between openssl versions).
    std::string output = RunCommandOrThrow({"openssl", "x509", "-in", certificatePath, "-noout", "-fingerprint",
                                            "-sha256"});
    // "sha256 Fingerprint=AB:CD" and a line feed become "AB:CD". Output without "=" is kept whole
    // apart from its line end.
    size_t equals = output.find('=');
    std::string value = equals == std::string::npos ? output : output.substr(equals + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

TestCertificates::TestCertificates()
{
    // Certificate folders of test programs that died before their destructors ran.
    OwnedDirectory::Sweep("certs");
    _directory = std::make_unique<OwnedDirectory>("certs");
    Make(_directory->Path());
}

// Sets paths only and reads nothing, so the folder may still be empty. _directory stays null: this
// object does not own the folder and leaves it on disk.
TestCertificates::TestCertificates(Existing, std::string const& folder)
{
    Name(folder);
}

// The file names of a set in `folder`, made or not.
void TestCertificates::Name(std::string const& dir)
{
    _folder = dir;
    // These names must be the ones Make passes on: "ca" in /x stands for /x/ca.key and /x/ca.cer.
    // A set opened through Existing has no other source for its paths.
    for (auto [out, name] : {std::pair<TestCertificate*, char const*>{&_ca, "ca"}, {&_server, "server"},
                             {&_otherHost, "otherhost"}, {&_untrusted, "untrusted"}, {&_clientCa, "clientca"},
                             {&_client, "client"}}) {
        out->keyPath = dir + "/" + name + ".key";
        out->certificatePath = dir + "/" + name + ".cer";
    }
    _clientPkcs12 = dir + "/client.pfx";
    _serverChain = dir + "/server-chain.pem";
}

void TestCertificates::Make(std::string const& dir)
{
    Name(dir);
    NewKeys(dir, {"ca", "server", "otherhost", "untrusted", "clientca", "client"});
    SelfSigned(dir, _ca, "ca", "/O=Qorva Test/CN=Qorva Test CA", CaExtensions, 1);
    Issued(dir, _server, "server", "/O=Qorva Test/CN=localhost", ServerExtensions(LoopbackNames), _ca, 2);
    Issued(dir, _otherHost, "otherhost", std::string("/O=Qorva Test/CN=") + OtherHostName,
           ServerExtensions(std::string("subjectAltName=DNS:") + OtherHostName + "\n"), _ca, 3);
    SelfSigned(dir, _untrusted, "untrusted", "/O=Qorva Untrusted/CN=localhost",
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n" + std::string(LoopbackNames), 5);
    SelfSigned(dir, _clientCa, "clientca", "/O=Qorva Test/CN=Qorva Test Client CA", CaExtensions, 6);
    Issued(dir, _client, "client", "/O=Qorva Test/CN=Qorva Test Collector",
           "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=clientAuth\n"
           "subjectKeyIdentifier=hash\n"
           "authorityKeyIdentifier=keyid\n",
           _clientCa, 4);

    RunCommandOrThrow({"openssl", "pkcs12", "-export", "-in", _client.certificatePath, "-inkey", _client.keyPath,
                       "-name", "Qorva Test Collector", "-passout", "pass:", "-out", _clientPkcs12});
    // The server's own certificate goes first, as TLS expects of a chain file, and its issuer
    // after it.
    WriteWholeFile(_serverChain, _server.CertificatePem() + _ca.CertificatePem());
}

TestCertificates::~TestCertificates() = default;

// The build tree's shared set of the day, made by whichever test program comes first (under
// an exclusive lock on a file beside the sets) in a folder of its own and renamed into place
// whole. The certificates are valid for 30 days; sets older than yesterday's are removed (a
// program still running since then keeps yesterday's).
std::string TestCertificates::SharedFolder(std::string const& build)
{
    namespace fs = std::filesystem;
    std::string const sets = build + "/test-certificates";
    std::error_code error;
    // A failure here is not checked, since the open() below then fails and reports it.
    fs::create_directories(sets, error);
    std::string const lockPath = sets + "/lock";
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an flock lasts as long as
    // any inherited copy of the descriptor is open.
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + lockPath + ": " + std::strerror(errno));
    // Closing the descriptor releases the lock on every way out, by return or by exception.
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{fd};
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot lock " + lockPath + ": " + std::strerror(errno));

    // Whole days since the epoch, so the day changes at midnight UTC: 480010 hours / 24 gives
    // 20000.
    long const today = static_cast<long>(
        std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() /
        24);
    std::string const folder = sets + "/day-" + std::to_string(today);
    // The marker is written last, so a folder that has it holds a full set.
    if (fs::exists(folder + "/complete", error))
        return folder;
    for (auto const& entry : fs::directory_iterator(sets, error)) {
        std::string name = entry.path().filename().string();
        // On day 20000, day-19999 stays and day-19998 goes. A day-20000 without its marker goes
        // too, which clears the way for the rename below. The lock file does not start with "day-"
        // and stays.
        if (name.rfind("day-", 0) == 0 && name != "day-" + std::to_string(today - 1))
            fs::remove_all(entry.path(), error);
    }
    // What a killed run left half made is dropped; the lock ensures no other program is working in
    // this folder.
    std::string const making = sets + "/making";
    fs::remove_all(making, error);
    fs::create_directories(making);
    // The temporary object's paths point into "making" and are useless after the rename, so the
    // caller opens the final folder with an object of its own.
    TestCertificates(Existing{}, making).Make(making);
    WriteWholeFile(making + "/complete", "\n");
    fs::rename(making, folder);
    return folder;
}

const TestCertificates& TestCertificates::Shared()
{
    // Held while the set is made, so other threads wait for it instead of making a second one. If
    // making throws, `shared` stays null and the next call tries again.
    static std::mutex lock;
    static std::unique_ptr<TestCertificates> shared;
    std::lock_guard<std::mutex> guard(lock);
    if (!shared) {
        char const* build = std::getenv("QORVA_BUILD_DIR");
        // An empty variable counts as unset. The other branch uses `new` because make_unique
        // cannot reach the private constructor.
        if (build == nullptr || *build == '\0')
            shared = std::make_unique<TestCertificates>();
        else
            shared.reset(new TestCertificates(Existing{}, SharedFolder(build)));
    }
    return *shared;
}

}  // namespace Qorva::Test
