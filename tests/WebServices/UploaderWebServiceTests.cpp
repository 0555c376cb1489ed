// The upload-service client against the stateful loopback stand-in of the upload service
// (servers/upload_service.py), which checks every request it gets and stores the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/string_span.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/MetaTagFixtures.h"
#include "Support/PeerProcess.h"
#include "Support/ProbeManifest.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TcpSockets.h"
#include "Support/TestStrings.h"
#include "Support/UnusedPort.h"
#include "Support/UploadServiceStandIn.h"
#include "WebServices/UploaderWebService.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

int const ZelvanAsset = 12;

struct Error
{
    std::string text;
    bool retrying;
    int code;
};

// A failure of a service that answered, as the owner is told it.
struct Failure
{
    std::string address;
    std::string cause;
    bool retrying;
};

class RecordingCallback : public UploaderWebServiceCallback
{
public:
    void OnUploaderWebServiceError(IString const& text, bool retrying, int code) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        errors.push_back({string_span(text).std_str(), retrying, code});
    }
    void OnUploaderWebServiceFailed(IString const& address, IString const& cause, bool retrying) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        failures.push_back({string_span(address).std_str(), string_span(cause).std_str(), retrying});
    }
    void OnUploaderWebServiceRedirectRefused(IString const& shownTarget, RedirectRefusal refusal) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        refusals.push_back({string_span(shownTarget).std_str(), refusal});
    }
    void OnUploaderWebServiceRedirected(IString const& shownFrom, IString const& shownTarget) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        redirected.push_back({string_span(shownFrom).std_str(), string_span(shownTarget).std_str()});
    }
    void OnUploaderWebServiceUnreachable(IString const& address, IString const& cause, bool retrying) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        unreachable.push_back({string_span(address).std_str(), string_span(cause).std_str(), retrying});
        unreachableAt.push_back(std::chrono::steady_clock::now());
    }
    void OnUploaderWebServiceProgress(int64_t sent, int64_t total) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        progress.push_back({sent, total});
    }
    void OnUploaderWebServiceManifestCompleted(int status) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        outcomes.push_back(status);
        done.Set();
    }
    std::mutex mutex;
    std::vector<Error> errors;
    std::vector<Failure> failures;
    std::vector<std::pair<std::string, RedirectRefusal>> refusals;
    std::vector<std::pair<std::string, std::string>> redirected;
    std::vector<Failure> unreachable;
    std::vector<std::chrono::steady_clock::time_point> unreachableAt;
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<int> outcomes;
    AutoResetEvent done;
};

class UploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.MetaTag()->CollectorId = "collector-7";
        StaticState::Instance()->_soapTrace = false;
        StaticState::SetTestFlag(String("UploaderBackoffScale=0.01"));
    }

    std::string File(std::string const& name, size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919 + size) % 251);
        WriteWholeFile(files.File(name), bytes);
        return files.File(name);
    }

    // Uploads the files as whole ZELVAN entries to the stand-in's "/upload/" base; waits for
    // the outcome, then deletes the uploader.
    void Upload(UploadStandIn const& service, std::vector<std::string> const& paths, std::string const& base = "")
    {
        state.MetaTag()->UploaderWebSeriviceUrl =
            base.empty() ? "https://localhost:" + std::to_string(service.Port()) + "/upload/" : base;
        ZelvanManifest manifest;
        AddProbeFiles(manifest, ZelvanAsset, paths, true);
        Run(manifest);
    }

    void Run(ZelvanManifest& manifest)
    {
        auto uploader = std::make_unique<UploaderWebService>(NeverNull<UploaderWebServiceCallback>(&callback),
                                                             NeverNull<ZelvanManifest>(&manifest), String("project"));
        ASSERT_TRUE(callback.done.WaitMs(120000));
        uploader.reset();
        unreadable = manifest._unreadableSource;
    }

    int Outcome()
    {
        std::lock_guard<std::mutex> guard(callback.mutex);
        EXPECT_EQ(callback.outcomes.size(), 1u);
        return callback.outcomes.empty() ? -1 : callback.outcomes[0];
    }

    NetTest::NetState state;
    TemporaryDirectory files{"upload-files"};
    RecordingCallback callback;
    // The last upload's collected file that could not be read, and why.
    std::string unreadable;
};

TEST_F(UploadTest, UploadsEachFileInFragmentsAndEndsWithSuccess)
{
    UploadStandIn service(R"({"grant": 100000})");
    std::string const first = File("first.zelvan", 250000);
    std::string const second = File("second.zelvan", 100000);
    Upload(service, {first, second});
    EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
    EXPECT_TRUE(callback.errors.empty());
    std::vector<std::string> const requests = service.Requests();
    EXPECT_EQ(service.Ops(), (std::vector<std::string>{"negotiate", "start", "prepare", "fragment", "fragment",
                                                       "fragment", "complete", "prepare", "fragment", "complete",
                                                       "end"}));
    for (std::string const& request : requests) {
        EXPECT_EQ(JsonField(request, "verdict"), "ok") << request;
        EXPECT_EQ(JsonField(request, "sni"), "localhost");
        EXPECT_EQ(JsonField(request, "client_certificate"), "null");
    }
    // One "/" of the base removed; the fragment URL carries the ids encoded.
    EXPECT_EQ(JsonField(requests[0], "target"), "/upload/negotiateProtocol");
    EXPECT_EQ(JsonField(requests[3], "target"), "/upload/uploadFileFragment?Session=session%2d1&FileId=file%2d1&Sequence=0");
    EXPECT_NE(JsonField(requests[3], "headers").find("application/octet-stream"), std::string::npos);
    EXPECT_NE(JsonField(requests[0], "headers").find("[\"Accept\", \"application/json\"]"), std::string::npos);
    EXPECT_EQ(JsonField(requests.back(), "body"), "{ \"Session\" : \"session-1\", \"UploadStatus\" : 0 }\n");
    EXPECT_EQ(service.StoredFile("first.zelvan"), ReadWholeFile(first));
    EXPECT_EQ(service.StoredFile("second.zelvan"), ReadWholeFile(second));
    EXPECT_EQ(callback.progress.back(), (std::pair<int64_t, int64_t>{350000, 350000}));
    EXPECT_EQ(callback.progress.size(), 4u);
    // The trace shows the signature's length, never its text.
    EXPECT_TRUE(state.Logged("\"Signature\" : \"(344 characters)\""));
    std::string const start = JsonField(requests[1], "body");
    std::string const signature = start.substr(start.find("\"Signature\" : \"") + 15, 344);
    EXPECT_FALSE(state.Logged(signature.substr(0, 40)));
}

TEST_F(UploadTest, FragmentsAreTheGrantCappedAt10MiBOr64KiBUnderTheTestFlag)
{
    struct Case
    {
        char const* scenario;
        bool testFlag;
        size_t size;
        int fragments;
    };
    Case const cases[] = {
        {R"({"grant": 20000000})", false, 10485760 + 10, 2},
        {R"({"grant": 100000})", false, 100000, 1},
        {R"({"grant": 20000000})", true, 65536 * 2 + 1, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.scenario);
        callback.outcomes.clear();
        callback.progress.clear();
        if (c.testFlag)
            StaticState::SetTestFlag(String("VX-1000"));
        UploadStandIn service(c.scenario, c.testFlag);
        Upload(service, {File("f.zelvan", c.size)});
        EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
        int fragments = 0;
        for (std::string const& op : service.Ops())
            fragments += op == "fragment";
        EXPECT_EQ(fragments, c.fragments);
        EXPECT_EQ(service.StoredFile("f.zelvan").size(), c.size);
    }
}

struct FailureCase
{
    char const* name;
    char const* scenario;
    int outcome;
    // The first failure reported (its cause), and how many.
    char const* cause;
    bool retrying;
    size_t failures;
};

TEST_F(UploadTest, HostileRepliesGiveThePartsCausesRetriesAndOutcomes)
{
    char const* const unexpected = "its reply was not what the upload service sends";
    std::vector<FailureCase> const cases = {
        {"fragment 500 once", R"({"rules": [{"op": "fragment", "nth": 2, "status": 500}]})", 0,
         "it answered HTTP 500 Internal Server Error", true, 1},
        {"fragment 409 three times", R"({"rules": [{"op": "fragment", "nth": 1, "times": 3, "status": 409}]})", 0,
         "it answered HTTP 409 Conflict", true, 3},
        {"fragment dropped", R"({"rules": [{"op": "fragment", "nth": 2, "drop": true}]})", 0,
         "it closed the connection without a complete reply", true, 1},
        {"1 MiB error body", R"({"rules": [{"op": "fragment", "status": 500, "body_size": 1048576}]})", 0,
         "it answered HTTP 500 Internal Server Error", true, 1},
        {"prepare 500", R"({"rules": [{"op": "prepare", "status": 500}]})", 0,
         "it answered HTTP 500 Internal Server Error", true, 1},
        {"complete dropped", R"({"rules": [{"op": "complete", "drop": true}]})", 0,
         "it closed the connection without a complete reply", true, 1},
        {"start 500", R"({"rules": [{"op": "start", "status": 500}]})", 0, "it answered HTTP 500 Internal Server Error",
         true, 1},
        {"ids with special characters", R"({"session": "a+b/c= d&e%f", "file_id": "x+/= &%"})", 0, "", false, 0},
        {"fragment size 0", R"({"grant": 0})", 1, unexpected, false, 1},
        {"fragment size -1", R"({"grant": -1})", 1, unexpected, false, 1},
        {"fragment size a string", R"({"grant": "1048576"})", 1, unexpected, false, 1},
        {"no UseProtocol", R"({"use_protocol": null})", 1, unexpected, false, 1},
        {"protocol 2.0", R"({"use_protocol": "2.0"})", 1,
         "it offered only protocol 2.0, which this collector does not speak", false, 1},
        {"200 not JSON", R"({"negotiate_body": "<html>"})", 1, unexpected, true, 8},
        {"same base in other case", R"({"redirects": ["HTTPS://LOCALHOST:{port}/UPLOAD"]})", 0, "", false, 0},
        {"redirect to another base", R"({"redirects": ["https://127.0.0.1:{port}/other"]})", 0, "", false, 0},
        {"relative redirect", R"({"redirects": ["/v2"]})", 0, "", false, 0},
        {"four redirects", R"({"redirects": ["/a", "/b", "/c", "/d"]})", 1,
         "it redirected the collector more than 3 times", false, 1},
        {"redirect to http", R"({"redirects": ["http://127.0.0.1:1/upload"]})", 1, "", false, 0},
        {"redirect back to the first address", R"({"redirects": ["/v2", "https://localhost:{port}/upload"]})", 1,
         "it redirected the collector back to 'https://localhost:{port}/upload', where it had been already: a "
         "redirect loop",
         false, 1},
        // The service moves the upload by its negotiation's reply alone: an HTTP redirect is said with
        // where it points and not asked again.
        {"negotiate 301 to itself",
         R"({"rules": [{"op": "negotiate", "times": -1, "location": "https://localhost:{port}/upload/negotiateProtocol"}]})",
         1,
         "it answered HTTP 301 Moved Permanently, pointing to 'https://localhost:{port}/upload/negotiateProtocol', a "
         "redirect the upload service's requests do not follow",
         false, 1},
        {"fragment 302 to another host",
         R"({"rules": [{"op": "fragment", "status": 302, "location": "https://127.0.0.2:{port}/x"}]})", 1,
         "it answered HTTP 302 Found, pointing to 'https://127.0.0.2:{port}/x', a redirect the upload service's "
         "requests do not follow",
         false, 1},
    };
    for (FailureCase const& c : cases) {
        SCOPED_TRACE(c.name);
        callback.errors.clear();
        callback.failures.clear();
        callback.outcomes.clear();
        UploadStandIn service(c.scenario);
        std::string const path = File("f.zelvan", 2500000);
        Upload(service, {path});
        EXPECT_EQ(Outcome(), c.outcome) << service.ErrorOutput();
        // Never said as a connection lost.
        EXPECT_TRUE(callback.errors.empty());
        ASSERT_EQ(callback.failures.size(), c.failures);
        if (c.failures > 0) {
            EXPECT_EQ(callback.failures[0].cause, WithPort(c.cause, service.Port()));
            EXPECT_EQ(callback.failures[0].retrying, c.retrying);
            EXPECT_EQ(callback.failures.back().retrying, c.outcome == 0);
        }
        for (std::string const& request : service.Requests())
            EXPECT_EQ(JsonField(request, "verdict"), "ok") << request;
        if (c.outcome == 0) {
            EXPECT_EQ(service.StoredFile("f.zelvan"), ReadWholeFile(path));
        }
    }
}

// A redirect's query rides on every request after it, after the request's own path and query.
TEST_F(UploadTest, ARedirectsQueryFollowsEveryPathAfterIt)
{
    UploadStandIn service(R"({"redirects": ["/v2/?q=1"]})");
    Upload(service, {File("f.zelvan", 2500000)});
    EXPECT_EQ(Outcome(), 0);
    std::vector<std::string> const requests = service.Requests();
    ASSERT_GT(requests.size(), 3u);
    EXPECT_EQ(JsonField(requests[0], "target"), "/upload/negotiateProtocol");
    EXPECT_EQ(JsonField(requests[1], "target"), "/v2/negotiateProtocol?q=1");
    for (size_t i = 1; i < requests.size(); ++i) {
        std::string const target = JsonField(requests[i], "target");
        EXPECT_EQ(target.rfind("/v2/", 0), 0u) << target;
        bool const ownQuery = target.find("/uploadFileFragment?Session=") != std::string::npos;
        EXPECT_EQ(target.substr(target.size() - 4), ownQuery ? "&q=1" : "?q=1") << target;
        EXPECT_EQ(JsonField(requests[i], "verdict"), "ok") << requests[i];
    }
}

TEST_F(UploadTest, RedirectsMoveTheBaseAndARedirectToPlainHttpReachesNobody)
{
    TemporaryDirectory record("upload-plain");
    PeerProcess plain = PeerProcess::Python("http_server.py", {"--record", record.Path()});
    UploadStandIn service(R"({"redirects": ["/v2", "http://127.0.0.1:)" + std::to_string(plain.Port()) +
                          R"(/upload"]})");
    Upload(service, {File("f.zelvan", 1000)});
    EXPECT_EQ(Outcome(), 1);
    // Said as refused, not as a connection lost.
    EXPECT_TRUE(callback.errors.empty());
    EXPECT_TRUE(callback.failures.empty());
    ASSERT_EQ(callback.refusals.size(), 1u);
    EXPECT_EQ(callback.refusals[0].second, RedirectRefusal::NotHttps);
    // The redirect followed was said as it happened.
    std::string const base = "https://localhost:" + std::to_string(service.Port());
    EXPECT_EQ(callback.redirected,
              (std::vector<std::pair<std::string, std::string>>{{base + "/upload", base + "/v2"}}));
    std::vector<std::string> const requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(JsonField(requests[1], "target"), "/v2/negotiateProtocol");
    // The uploader is gone: whatever it may have sent is handled once the listener is idle.
    ASSERT_TRUE(WaitForListenerIdle(plain.Port()));
    EXPECT_FALSE(std::filesystem::exists(record.Path() + "/requests.jsonl"));
}

// A RedirectUrl is read against the base address as any reference is (RFC 3986), said as the
// address it names, and the requests after it go below that address without a "//" from a
// trailing '/'.
TEST_F(UploadTest, ARedirectUrlIsReadAgainstTheBaseAndItsRequestsHoldNoDoubleSlash)
{
    struct Row
    {
        char const* redirect;
        // After "https://localhost:PORT".
        char const* said;
        char const* nextTarget;
    };
    Row const rows[] = {
        {"/api2/", "/api2", "/api2/negotiateProtocol"},
        {"https://localhost:{port}/absolute/", "/absolute", "/absolute/negotiateProtocol"},
        {"v2", "/v2", "/v2/negotiateProtocol"},
        {"../x/./y/../z", "/x/z", "/x/z/negotiateProtocol"},
        {"//localhost:{port}/moved/", "/moved", "/moved/negotiateProtocol"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.redirect);
        callback.redirected.clear();
        callback.outcomes.clear();
        UploadStandIn service(std::string(R"({"redirects": [")") + row.redirect + R"("]})");
        Upload(service, {File("f.zelvan", 1000)});
        EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
        std::string const base = "https://localhost:" + std::to_string(service.Port());
        EXPECT_EQ(callback.redirected,
                  (std::vector<std::pair<std::string, std::string>>{{base + "/upload", base + row.said}}));
        std::vector<std::string> const requests = service.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(JsonField(requests[1], "target"), row.nextTarget);
        for (std::string const& request : requests)
            EXPECT_EQ(JsonField(request, "target").find("//"), std::string::npos) << request;
    }
}

// A service at an IPv6 literal in brackets is reached, and a relative redirect keeps the literal.
TEST_F(UploadTest, AServiceAtAnIPv6LiteralIsReachedAndItsRelativeRedirectFollowed)
{
    UploadStandIn service(R"({"redirects": ["/v2"]})", false, TestCertificates::Shared().Server(), "ZELVAN", "::1");
    std::string const path = File("f.zelvan", 1000);
    Upload(service, {path}, "https://[::1]:" + std::to_string(service.Port()) + "/upload/");
    EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
    EXPECT_EQ(service.StoredFile("f.zelvan"), ReadWholeFile(path));
    std::vector<std::string> const requests = service.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(JsonField(requests[1], "target"), "/v2/negotiateProtocol");
}

// The service signs the collector in by its signature and takes no password: a base address or a
// redirect holding a user name and password is refused before any request goes to it, the outcome
// an error, and the trace shows the password as ***, never the password itself. Every address
// names the stand-in, after its '@'.
TEST_F(UploadTest, AnAddressHoldingAPasswordIsRefusedAndItsPasswordNeverTraced)
{
    struct Case
    {
        char const* name;
        // The base address, with {port} for the stand-in's; empty for the stand-in's own.
        std::string base;
        std::string scenario;
        size_t requests;
        std::string logged;
        // A redirect refused: the target as the owner is told it.
        std::string refused = "";
        RedirectRefusal refusal = RedirectRefusal::None;
    } const cases[] = {
        {"user:pw@host:port", "https://svcacct:S3cretPw9@localhost:{port}/upload/", "{}", 0,
         "The upload service's address https://svcacct:***@localhost:{port}/upload holds a user name and password"},
        {"a password holding %40", "https://svcacct:S3cret%40Pw9@127.0.0.1:{port}/upload", "{}", 0,
         "address https://svcacct:***@127.0.0.1:{port}/upload holds"},
        {"a password holding ':'", "https://svcacct:S3cret:Pw9@localhost:{port}/upload", "{}", 0,
         "address https://svcacct:***@localhost:{port}/upload holds"},
        {"a password holding '/'", "https://svcacct:S3c/retPw9@localhost:{port}/upload", "{}", 0,
         "address https://svcacct:***@localhost:{port}/upload holds a user name and password"},
        {"a password holding '?'", "https://svcacct:S3c?retPw9@localhost:{port}/upload", "{}", 0,
         "address https://svcacct:***@localhost:{port}/upload holds"},
        {"a password holding '#'", "https://svcacct:S3c#retPw9@[::1]:{port}/upload", "{}", 0,
         "address https://svcacct:***@[::1]:{port}/upload holds"},
        {"user@host without password", "https://svcacct@localhost:{port}/upload", "{}", 0,
         "address https://svcacct@localhost:{port}/upload holds a user name,"},
        {"an empty password", "https://svcacct:@localhost:{port}/upload", "{}", 0,
         "address https://svcacct:***@localhost:{port}/upload holds"},
        {"a bad scheme", "htps://svcacct:S3cretPw9@localhost:{port}/upload", "{}", 0,
         "address htps://svcacct:***@localhost:{port}/upload holds"},
        // The '@' may end a password holding '/' or be part of the path: refused, the port shown.
        {"an '@' in the path", "https://localhost:{port}/up@load", "{}", 0,
         "The upload service's address https://localhost:{port}/***@load cannot be used: an '@' after its host may "
         "end a password or be part of its path"},
        {"a redirect holding a password", "", R"({"redirects": ["https://svcacct:S3cretPw9@localhost:{port}/v2"]})", 1,
         "Redirect URL holds a user name and password: https://svcacct:***@localhost:{port}/v2",
         "https://svcacct:***@localhost:{port}/v2", RedirectRefusal::Password},
        {"a redirect holding a password with '/'", "",
         R"({"redirects": ["https://svcacct:S3c/retPw9@localhost:{port}/v2"]})", 1,
         "Redirect URL holds a user name and password: https://svcacct:***@localhost:{port}/v2",
         "https://svcacct:***@localhost:{port}/v2", RedirectRefusal::Password},
        {"a redirect whose path holds an '@'", "", R"({"redirects": ["https://localhost:{port}/v2@x"]})", 1,
         "Redirect URL is not valid: https://localhost:{port}/***@x", "https://localhost:{port}/***@x",
         RedirectRefusal::Ambiguous},
        {"a redirect holding a user name", "", R"({"redirects": ["https://svcacct@localhost:{port}/v2"]})", 1,
         "Redirect URL holds a user name: https://svcacct@localhost:{port}/v2", "https://svcacct@localhost:{port}/v2",
         RedirectRefusal::UserName},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UploadStandIn service(c.scenario);
        callback.outcomes.clear();
        callback.errors.clear();
        callback.refusals.clear();
        Upload(service, {File("f.zelvan", 1000)}, c.base.empty() ? "" : WithPort(c.base, service.Port()));
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(service.Requests().size(), c.requests);
        EXPECT_TRUE(state.Logged(WithPort(c.logged, service.Port()))) << c.logged;
        EXPECT_FALSE(state.Logged("S3c"));
        EXPECT_TRUE(callback.errors.empty());
        if (c.refusal == RedirectRefusal::None) {
            EXPECT_TRUE(callback.refusals.empty());
            continue;
        }
        ASSERT_EQ(callback.refusals.size(), 1u);
        EXPECT_EQ(callback.refusals[0].first, WithPort(c.refused, service.Port()));
        EXPECT_EQ(callback.refusals[0].second, c.refusal);
    }
}

// An address that cannot be used as written is neither tried (never as another port) nor retried
// as one not reached: the upload ends at once, its cause in the trace.
TEST_F(UploadTest, AnAddressThatCannotBeUsedIsNeitherTriedNorRetried)
{
    struct Case
    {
        std::string base;
        char const* why;
    } const cases[] = {
        {"https://127.0.0.1:99999/upload", "its port is not a number from 1 to 65535"},
        {"https://127.0.0.1:0/upload", "its port is not a number from 1 to 65535"},
        {"https://127.0.0.1:{port}x/upload", "its port is followed by something other than '/', '?' or '#'"},
        {"https://:{port}/upload", "it names no host"},
        {"https://[fe80::1%25lo]:{port}/upload", "its host holds an IPv6 zone"},
        {"http://127.0.0.1:{port}/upload", "it uses plain http, and the service is reached over https only"},
        {"https://127.0.0.010:{port}/upload", "its host reads as a number"},
        {"https://0x7f.1:{port}/upload", "its host reads as a number"},
        {"https://127.1:{port}/upload", "its host reads as a number"},
        {"https://2130706433:{port}/upload", "its host reads as a number"},
        {"https://\xFF\xFE.example:{port}/upload", "its host name holds bytes that are not UTF-8 text"},
        {"https://stra\xC3\x9F" "e.example:{port}/upload", "its host name is not ASCII"},
        {"https://127.0.0.1:{port}:{port}/upload", "it has two ports"},
        {"https://127.0.0.1:{port}\\@evil/upload", "a '\\' comes before its path"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.base);
        UploadStandIn service("{}");
        callback.outcomes.clear();
        callback.errors.clear();
        state.ClearLog();
        std::string const base = WithPort(c.base, service.Port());
        Upload(service, {File("f.zelvan", 1000)}, base);
        EXPECT_EQ(Outcome(), 1);
        EXPECT_TRUE(service.Requests().empty());
        EXPECT_TRUE(state.Logged("The upload service's address " + base + " cannot be used: " + c.why));
        EXPECT_FALSE(state.Logged("Error connecting to"));
        EXPECT_FALSE(state.Logged("could not be reached"));
    }
}

TEST_F(UploadTest, ARefusedServerCertificateGivesTheLongTextWithCode1AndNoRetry)
{
    UploadStandIn service("{}", false, TestCertificates::Shared().Untrusted());
    Upload(service, {File("f.zelvan", 1000)});
    EXPECT_EQ(Outcome(), 1);
    // Said as refused, with the fingerprint of what was refused, once.
    ASSERT_EQ(callback.failures.size(), 1u);
    EXPECT_FALSE(callback.failures[0].retrying);
    EXPECT_EQ(callback.failures[0].cause.rfind("its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint ", 0), 0u)
        << callback.failures[0].cause;
    ASSERT_EQ(callback.errors.size(), 1u);
    EXPECT_EQ(callback.errors[0].code, 1);
    EXPECT_FALSE(callback.errors[0].retrying);
    EXPECT_EQ(callback.errors[0].text.rfind("Connecting to the Brenvale uploading service failed because", 0), 0u);
    EXPECT_TRUE(service.Requests().empty());
}

// Each failure of a service that answered is said with its cause, each retry as it is made, and
// never as a connection lost; a refused certificate or a refused collector (401, 403) ends the
// upload at once, since no retry mends either. The wait for a reply is cut to 3 seconds.
TEST_F(UploadTest, EachFailureIsSaidWithItsCauseAndARefusalIsNeverRetried)
{
    StaticState::SetTestFlag(String("UploaderReplySeconds=3"));
    struct Case
    {
        char const* name;
        char const* scenario;
        bool untrusted;
        char const* op;
        int requests;
        char const* cause;
        size_t retries;
        int outcome;
    } const cases[] = {
        {"401", R"({"rules": [{"op": "negotiate", "times": -1, "status": 401}]})", false, "negotiate", 1,
         "it answered HTTP 401 Unauthorized, a refusal no retry mends", 0, 1},
        {"403 at the session's start", R"({"rules": [{"op": "start", "times": -1, "status": 403}]})", false, "start", 1,
         "it answered HTTP 403 Forbidden, a refusal no retry mends", 0, 1},
        {"404", R"({"rules": [{"op": "negotiate", "times": -1, "status": 404}]})", false, "negotiate", 8,
         "it answered HTTP 404 Not Found", 7, 1},
        {"500", R"({"rules": [{"op": "negotiate", "times": -1, "status": 500}]})", false, "negotiate", 8,
         "it answered HTTP 500 Internal Server Error", 7, 1},
        {"a refused certificate", "{}", true, "negotiate", 0, "its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint ", 0,
         1},
        {"a close", R"({"rules": [{"op": "negotiate", "times": -1, "drop": true}]})", false, "negotiate", 8,
         "it closed the connection without a complete reply", 7, 1},
        // The silent request is recorded only when its late answer goes out: not counted.
        {"silence once", R"({"rules": [{"op": "negotiate", "delay": 8}]})", false, "negotiate", -1,
         "no reply came within 3 seconds", 1, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        callback.errors.clear();
        callback.failures.clear();
        callback.outcomes.clear();
        UploadStandIn service(c.scenario, false,
                              c.untrusted ? TestCertificates::Shared().Untrusted() : TestCertificates::Shared().Server());
        Upload(service, {File("f.zelvan", 1000)});
        EXPECT_EQ(Outcome(), c.outcome) << service.ErrorOutput();
        int requests = 0;
        for (std::string const& op : service.Ops())
            requests += op == c.op;
        if (c.requests >= 0) {
            EXPECT_EQ(requests, c.requests);
        }
        std::lock_guard<std::mutex> guard(callback.mutex);
        ASSERT_EQ(callback.failures.size(), c.retries + (c.outcome == 0 ? 0 : 1));
        for (size_t i = 0; i < callback.failures.size(); ++i) {
            EXPECT_EQ(callback.failures[i].cause.rfind(c.cause, 0), 0u) << callback.failures[i].cause;
            EXPECT_EQ(callback.failures[i].retrying, i < c.retries);
            EXPECT_EQ(callback.failures[i].address, "https://localhost:" + std::to_string(service.Port()) + "/upload");
        }
        for (Error const& error : callback.errors)
            EXPECT_EQ(error.code, 1) << error.text;
    }
}

// A loopback listener that answers every connection with a plain-text HTTP error and closes it:
// no TLS handshake can succeed with it. Stops with the object.
class PlainTextListener
{
public:
    PlainTextListener()
    {
        _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_socket, 8) != 0 || ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] {
            while (!_stop.load()) {
                pollfd ready{_socket, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                int const peer = ::accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0)
                    continue;
                // The client's hello is read first and the reply closed in order: a reset would be
                // the cause instead of the handshake.
                char hello[4096];
                pollfd sent{peer, POLLIN, 0};
                if (::poll(&sent, 1, 2000) > 0)
                    (void)!::read(peer, hello, sizeof hello);
                static char const reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)!::write(peer, reply, sizeof reply - 1);
                ::shutdown(peer, SHUT_WR);
                while (::poll(&sent, 1, 2000) > 0 && ::read(peer, hello, sizeof hello) > 0) {
                }
                ::close(peer);
            }
        });
    }
    ~PlainTextListener()
    {
        _stop.store(true);
        _thread.join();
        ::close(_socket);
    }
    int Port() const { return _port; }

private:
    int _socket = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// An upload service that is never reached: each failed try names the address and the cause as it
// fails, and giving up names them again; nothing is said to be lost, since nothing was
// connected. The uploader runs as the probe program; a name that cannot resolve is
// looked up in a network namespace of its own, whose only interface is down, so that the
// resolver's query fails here and never leaves the machine. A name the resolver refuses outright
// (no address is known for it) is said once with its cause and never retried: no retry mends it.
TEST(UploadUnreachableTest, AServiceNeverReachedIsNamedWithItsCauseNeverSaidLost)
{
    PlainTextListener plain;
    int const unused = UnusedLoopbackPort();
    struct Case
    {
        char const* name;
        std::string address;
        bool ownNetwork;
        std::string cause;
        bool retried = true;
    } const cases[] = {
        {"a refused port", "https://127.0.0.1:" + std::to_string(unused) + "/upload", false, "Connection refused"},
        {"a name that does not resolve", "https://collector.invalid/upload", true,
         "Unable to resolve the network address: collector.invalid"},
        {"a peer that speaks no TLS", "https://127.0.0.1:" + std::to_string(plain.Port()) + "/upload", false,
         "the TLS handshake failed: "},
        {"a name the resolver refuses", "https://a~b.example/upload", true,
         "Unable to resolve the network address: a~b.example: Name or service not known", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder("upload-unreachable");
        MetaTagDocument tag = MetaTagDocument::Valid();
        tag.collectorId = "collector-7";
        tag.uploaderWebSeriviceUrl = c.address + "/";
        WriteWholeFile(folder.File("meta.xml"), tag.Xml());
        WriteWholeFile(folder.File("f.zelvan"), std::string(1000, 'z'));
        // In the test's folder, which takes the probe's trace too.
        std::vector<std::string> command = {"/usr/bin/env", "-C", folder.Path(), QORVA_UPLOAD_PROBE,
                                            "--metafile=" + folder.File("meta.xml"),
                                            "--backoff-scale=0.01", "--zelvan", std::to_string(ZelvanAsset),
                                            folder.File("f.zelvan")};
        if (c.ownNetwork)
            command.insert(command.begin(), {"/usr/bin/unshare", "--net"});
        CommandResult const run = RunCommand(command, {}, std::chrono::seconds(60));
        std::string const& output = run.output;
        EXPECT_EQ(run.exitCode, 1) << output;
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(output.substr(at, end - at));
        // Every try said as it fails (the first and seven retries of the negotiation), the last
        // as the end.
        size_t const said = c.retried ? 8 : 1;
        ASSERT_EQ(lines.size(), said + 1) << output;
        for (size_t i = 0; i + 1 < said; ++i)
            EXPECT_EQ(lines[i].rfind("unreachable retrying=1 address=" + c.address + " cause=", 0), 0u) << output;
        EXPECT_EQ(lines[said - 1].rfind("unreachable retrying=0 address=" + c.address + " cause=", 0), 0u) << output;
        for (size_t i = 0; i < said; ++i) {
            EXPECT_NE(lines[i].find(c.cause), std::string::npos) << lines[i];
            EXPECT_GT(lines[i].size(), lines[i].find(" cause=") + 7) << lines[i];
        }
        EXPECT_EQ(lines[said], "outcome 1");
    }
}

// The tries of a service that fails at once are spaced by the back-off (5 s after the first
// failure, 5 more after each further one, 20 at most; scaled down here), each said as it fails:
// no retry follows a failure at once.
TEST_F(UploadTest, TheTriesOfAnUnreachedServiceAreEachSaidAndSpacedByTheBackoff)
{
    double const scale = 0.04;
    StaticState::SetTestFlag(String("UploaderBackoffScale=0.04"));
    std::string const address = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/upload";
    state.MetaTag()->UploaderWebSeriviceUrl = address + "/";
    ZelvanManifest manifest;
    AddProbeFiles(manifest, ZelvanAsset, {File("f.zelvan", 1000)}, true);
    Run(manifest);
    EXPECT_EQ(Outcome(), 1);
    std::lock_guard<std::mutex> guard(callback.mutex);
    ASSERT_EQ(callback.unreachable.size(), 8u);
    for (size_t i = 0; i < callback.unreachable.size(); ++i) {
        EXPECT_EQ(callback.unreachable[i].address, address);
        EXPECT_NE(callback.unreachable[i].cause.find("Connection refused"), std::string::npos);
        EXPECT_EQ(callback.unreachable[i].retrying, i + 1 < callback.unreachable.size());
    }
    // A lower bound only: the wait before try i+1 follows the failure of try i.
    for (size_t i = 1; i < callback.unreachableAt.size(); ++i) {
        int const seconds = std::min(5 * static_cast<int>(i), 20);
        auto const wait = std::chrono::milliseconds(static_cast<int>(seconds * 1000 * scale));
        EXPECT_GE(callback.unreachableAt[i] - callback.unreachableAt[i - 1], wait - 5ms) << i;
        EXPECT_TRUE(state.Logged("Trying the upload service again in " + std::to_string(wait.count()) + " ms."));
    }
    EXPECT_TRUE(callback.failures.empty());
    EXPECT_TRUE(callback.errors.empty());
}

TEST_F(UploadTest, RetriesAreBoundedPerStep)
{
    struct Case
    {
        char const* scenario;
        char const* op;
        int attempts;
    };
    Case const cases[] = {
        {R"({"rules": [{"op": "negotiate", "times": -1, "status": 503}]})", "negotiate", 8},
        {R"({"rules": [{"op": "fragment", "times": -1, "status": 500}]})", "fragment", 26},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.op);
        callback.errors.clear();
        callback.failures.clear();
        callback.outcomes.clear();
        UploadStandIn service(c.scenario);
        Upload(service, {File("f.zelvan", 1000)});
        EXPECT_EQ(Outcome(), 1);
        int attempts = 0;
        for (std::string const& op : service.Ops())
            attempts += op == c.op;
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_TRUE(callback.errors.empty());
        ASSERT_FALSE(callback.failures.empty());
        EXPECT_FALSE(callback.failures.back().retrying);
    }
}

// A source changed between its preparation and its sending: one that grew sends no more than the
// length the service was told; one that shrank, was emptied or deleted, or became a FIFO ends the
// upload with an error that names the file and the cause, never a lost connection and no retry.
TEST_F(UploadTest, ASourceChangedAfterPreparingSendsNoMoreThanItsLengthOrFailsNamingIt)
{
    struct Case
    {
        char const* name;
        std::function<void(std::string const&)> change;
        std::string cause;
    };
    auto resize = [](size_t size) { return [size](std::string const& path) { std::filesystem::resize_file(path, size); }; };
    std::string const prepared = " of the 200000 bytes it held when the upload was prepared";
    Case const cases[] = {
        {"grown", resize(300000), ""},
        {"shrunk", resize(50000), " could not be read to its end: it ended after 50000" + prepared},
        {"emptied", resize(0), " could not be read to its end: it ended after 0" + prepared},
        {"deleted", [](std::string const& path) { std::filesystem::remove(path); },
         " could not be opened: No such file or directory (errno: 2)"},
        {"a FIFO", [](std::string const& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }, " could not be opened: it is a FIFO, not a regular file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        callback.errors.clear();
        callback.outcomes.clear();
        // The upload is prepared before its first request; the session start's answer waits until
        // the test has changed the source and says so in the file `changed`.
        std::string const changed = files.File("changed");
        UploadStandIn service(R"({"grant": 65536, "rules": [{"op": "start", "hold": ")" + changed + R"("}]})");
        std::string const path = File("f.zelvan", 200000);
        std::string const original = ReadWholeFile(path);
        std::thread change([&] {
            auto const deadline = std::chrono::steady_clock::now() + 120s;
            while (service.Requests().empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            c.change(path);
            WriteWholeFile(changed, "");
        });
        Upload(service, {path});
        change.join();
        if (c.cause.empty()) {
            EXPECT_EQ(Outcome(), 0);
            EXPECT_EQ(service.StoredFile("f.zelvan"), original);
        } else {
            EXPECT_EQ(Outcome(), 1);
            EXPECT_EQ(unreadable, path + c.cause);
            EXPECT_TRUE(state.Logged("Uploading stopped: the collected file " + path + c.cause + "."));
            for (Error const& error : callback.errors)
                ADD_FAILURE() << "error reported as the service's: " << error.text;
        }
        for (std::string const& request : service.Requests())
            EXPECT_EQ(JsonField(request, "verdict"), "ok") << request;
        std::filesystem::remove(path);
        std::filesystem::remove(changed);
    }
}

// A source that changed after it was listed, before the upload was prepared: one grown since is
// sent at the length it was listed with; one cut or emptied since fails the upload before anything
// is sent, naming the file and how far it got, never skipped as an empty file. Stored and
// compressed entries.
TEST_F(UploadTest, ASourceChangedAfterListingIsSentAsListedOrFailsTheUploadNamingIt)
{
    size_t const listed = 200000;
    struct Case
    {
        char const* label;
        size_t now;
        bool compressed;
    };
    Case const cases[] = {
        {"grown, stored", 300000, false},   {"grown, compressed", 300000, true},
        {"cut, stored", 50000, false},      {"cut, compressed", 50000, true},
        {"emptied, stored", 0, false},      {"emptied, compressed", 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        callback.errors.clear();
        callback.outcomes.clear();
        UploadStandIn service(R"({"grant": 65536})");
        state.MetaTag()->UploaderWebSeriviceUrl = "https://localhost:" + std::to_string(service.Port()) + "/upload/";
        std::string const path = File("f.zelvan", listed);
        std::string const original = ReadWholeFile(path);
        ZelvanManifest manifest;
        manifest._assetType = ZelvanAsset;
        manifest.AddManifestFile(c.compressed ? ZelvanManifest::ManifestFile::Allocate(String(path), String("f.zelvan"), 15)
                                              : ZelvanManifest::ManifestFile::Allocate(String(path), ZelvanManifest::ZelvanFileType));
        if (c.now > listed)
            WriteWholeFile(path, original + std::string(c.now - listed, 'g'));
        else
            std::filesystem::resize_file(path, c.now);
        Run(manifest);
        std::string const stored = c.compressed ? "f.zelvan.gz" : "f.zelvan";
        if (c.now > listed) {
            EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
            EXPECT_EQ(service.StoredFile(stored), original);
        } else {
            EXPECT_EQ(Outcome(), 1);
            EXPECT_EQ(unreadable, path + " could not be read to its end: it ended after " + std::to_string(c.now) +
                                      " of the 200000 bytes it held when it was listed");
            EXPECT_TRUE(callback.errors.empty());
            EXPECT_TRUE(service.Requests().empty()) << testing::PrintToString(service.Requests());
            EXPECT_FALSE(state.Logged("File is zero length."));
        }
        for (std::string const& request : service.Requests())
            EXPECT_EQ(JsonField(request, "verdict"), "ok") << request;
        std::filesystem::remove(path);
    }
}

// A listed file that cannot be measured when the manifest is made (gone, or a directory or a FIFO
// put in its place) fails the upload before anything is sent, naming it and why: the upload never
// completes without it. A FIFO put in a measured file's place fails it when the upload reads it.
// Neither look waits for a writer.
TEST_F(UploadTest, AListedFileThatCannotBeMeasuredOrOpenedFailsTheUploadNamingIt)
{
    UploadStandIn service("{}");
    struct Case
    {
        char const* label;
        std::function<int(char const*)> make;
        std::string cause;
    };
    std::vector<Case> const cases = {
        {"missing", [](char const*) { return 0; }, " could not be opened: No such file or directory (errno: 2)"},
        {"a directory", [](char const* path) { return ::mkdir(path, 0700); },
         " could not be opened: it is a directory, not a regular file"},
        {"a FIFO", [](char const* path) { return ::mkfifo(path, 0600); },
         " could not be opened: it is a FIFO, not a regular file"},
    };
    std::string const kept = File("a.zelvan", 1000);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        callback.outcomes.clear();
        std::string const path = files.File("p.zelvan");
        ASSERT_EQ(c.make(path.c_str()), 0);
        Upload(service, {kept, path});
        EXPECT_EQ(Outcome(), 1);
        EXPECT_EQ(unreadable, path + c.cause);
        EXPECT_TRUE(callback.errors.empty());
        EXPECT_TRUE(service.Requests().empty()) << testing::PrintToString(service.Requests());
        EXPECT_FALSE(state.Logged("File is zero length."));
        std::filesystem::remove(path);
    }

    callback.outcomes.clear();
    state.MetaTag()->UploaderWebSeriviceUrl = "https://localhost:" + std::to_string(service.Port()) + "/upload/";
    ZelvanManifest manifest;
    AddProbeFiles(manifest, ZelvanAsset, {kept}, true);
    ASSERT_EQ(std::remove(kept.c_str()), 0);
    ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
    Run(manifest);
    EXPECT_EQ(Outcome(), 1);
    EXPECT_EQ(unreadable, kept + " could not be opened: it is a FIFO, not a regular file");
    EXPECT_TRUE(callback.errors.empty());
}

TEST_F(UploadTest, AZeroLengthEntryBetweenOthersIsSkipped)
{
    UploadStandIn service("{}");
    state.MetaTag()->UploaderWebSeriviceUrl = "https://localhost:" + std::to_string(service.Port()) + "/upload";
    ZelvanManifest manifest;
    manifest._assetType = ZelvanAsset;
    for (auto [name, size] : {std::pair<char const*, size_t>{"a.zelvan", 1000}, {"empty.zelvan", 0}, {"b.zelvan", 10}})
        manifest._files.Add(
            ZelvanManifest::ManifestFile::Allocate(String(File(name, size)), ZelvanManifest::ZelvanFileType).Release());
    Run(manifest);
    EXPECT_EQ(Outcome(), 0) << service.ErrorOutput();
    EXPECT_EQ(service.Ops(), (std::vector<std::string>{"negotiate", "start", "prepare", "fragment", "complete",
                                                       "prepare", "fragment", "complete", "end"}));
    EXPECT_TRUE(state.Logged("File is zero length.  skipping this file: empty.zelvan"));
}

// The uploader refuses a name the manifest's JSON cannot carry whoever hands it over: nothing
// reaches the service, the outcome is an error and the Error line shows the bad byte escaped.
TEST_F(UploadTest, AFileNameThatIsNotUtf8IsRefusedBeforeAnyRequest)
{
    UploadStandIn service("{}");
    Upload(service, {File("ok.zelvan", 100), File("bad\xfe.zelvan", 100)});
    EXPECT_EQ(Outcome(), 1);
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_TRUE(callback.errors.empty());
    EXPECT_TRUE(state.Logged("The file name bad\\xFE.zelvan is not valid UTF-8: nothing is packaged or uploaded."));
}

TEST_F(UploadTest, DeletingARunningUploaderEndsTheSessionAndReportsCancelledOnce)
{
    UploadStandIn service(R"({"rules": [{"op": "fragment", "times": -1, "status": 500}]})");
    StaticState::SetTestFlag(String("UploaderBackoffScale=1"));
    state.MetaTag()->UploaderWebSeriviceUrl = "https://localhost:" + std::to_string(service.Port()) + "/upload";
    ZelvanManifest manifest;
    AddProbeFiles(manifest, ZelvanAsset, {File("f.zelvan", 1000)}, true);
    auto uploader = std::make_unique<UploaderWebService>(NeverNull<UploaderWebServiceCallback>(&callback),
                                                         NeverNull<ZelvanManifest>(&manifest), String("project"));
    auto anyError = [&] {
        std::lock_guard<std::mutex> guard(callback.mutex);
        return !callback.failures.empty();
    };
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !anyError();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(10ms);
    }
    uploader.reset();
    EXPECT_EQ(callback.outcomes, std::vector<int>{2});
    std::vector<std::string> const requests = service.Requests();
    EXPECT_EQ(JsonField(requests.back(), "op"), "end");
    EXPECT_EQ(JsonField(requests.back(), "body"), "{ \"Session\" : \"session-1\", \"UploadStatus\" : 1 }\n");
}

} // namespace
} // namespace Qorva::Test
