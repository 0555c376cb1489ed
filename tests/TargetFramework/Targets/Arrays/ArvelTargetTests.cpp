// The Arvel array target against the stand-in array (tests/Support/servers/arvel_array.py):
// login, generation, inventory, archives, the collection document and the manifest entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/PythonScript.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"
#include "TargetFramework/Targets/Arrays/CollectionDocument.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

constexpr int Fatal = 0x20000000;
// 2026-03-10T12:00:00Z, the newest archive's start in most scenarios.
constexpr std::time_t Newest = 1773144000;

std::string XsdTime(std::time_t when)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[40];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000Z", &parts);
    return text;
}

struct ArchiveSpec
{
    std::string id;
    std::time_t start;
    long long size = 1000;
};

// Hourly archives, newest first, as the array lists them.
std::string ArchivesJson(std::vector<ArchiveSpec> const& archives)
{
    std::string json = "[";
    for (ArchiveSpec const& archive : archives) {
        if (json.size() > 1)
            json += ",";
        json += R"({"id": ")" + archive.id + R"(", "name": "archive_)" + archive.id + R"(", "startTime": ")" +
                XsdTime(archive.start) + R"(", "endTime": ")" + XsdTime(archive.start + 3600) +
                R"(", "size": )" + std::to_string(archive.size) + "}";
    }
    return json + "]";
}

std::vector<ArchiveSpec> Hourly(int count, std::time_t newest = Newest, int stepHours = 1)
{
    std::vector<ArchiveSpec> archives;
    for (int i = 0; i < count; ++i)
        archives.push_back({"a" + std::to_string(i), newest - static_cast<std::time_t>(i) * stepHours * 3600});
    return archives;
}

// A scenario object from its members' text ("\"version\": \"4.2.1\", ...").
std::string Scenario(std::string const& members, std::vector<ArchiveSpec> const& archives = Hourly(2))
{
    std::string body = "{\"archives\": " + ArchivesJson(archives);
    if (!members.empty())
        body += ", " + members;
    return body + "}";
}

using Entry = ManifestEntry;

class ArvelTest : public ArrayTargetTest
{
protected:
    ArvelArrayTarget& Start(ArrayPeer const& peer, bool pre42 = false, std::string const& password = "secret")
    {
        auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(collector.get()), String(peer.Address()), pre42);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials("admin", password);
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        return *target;
    }

    // Runs to the one outcome; the error code, or 0 for a completion.
    int Run(ArvelArrayTarget& target)
    {
        (void)target;
        EXPECT_TRUE(WaitForOutcome());
        EXPECT_EQ(OutcomeCount(), 1);
        std::vector<Callback> errors = Errors();
        return errors.empty() ? 0 : errors[0].code;
    }

    std::vector<Entry> Manifest(ArvelArrayTarget& target) { return ManifestEntries(target, assetType); }

    int assetType = -1;
};

// ---------------------------------------------------------------------------------------

TEST(ArvelRulesTest, SoftwareVersionsReadAsTheCLibraryReadsThemAndGiveTheGeneration)
{
    struct Row
    {
        char const* version;
        int major, minor, generation;
    };
    Row const rows[] = {
        {"3.9", 3, 9, 0},        {"4.0.3", 4, 0, 1},  {"4.1.0", 4, 1, 1},    {"4.2.1", 4, 2, 2},
        {"4.4.9", 4, 4, 2},      {"4.5.0", 4, 5, 3},  {"5.0.2", 5, 0, 3},    {"010.0x1", 8, 1, 3},
        {"4", 4, 0, 1},          {"abc", 0, 0, 0},    {"4.x", 4, 0, 1},      {"", 0, 0, 0},
        {" 4.3.0", 4, 3, 2},     {"04.09", 4, 0, 1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.version);
        int major = 0, minor = 0;
        ArvelArrayTarget::ParseSoftwareVersion(String(row.version), major, minor);
        EXPECT_EQ(major, row.major);
        EXPECT_EQ(minor, row.minor);
        EXPECT_EQ(ArvelArrayTarget::GenerationFor(major, minor, 0), row.generation);
    }
}

TEST(ArvelRulesTest, OnlyPlainNamesBecomePackagePaths)
{
    struct Row
    {
        char const* name;
        bool safe;
    };
    Row const rows[] = {{"FNM00123", true},  {"archive_2026-03-10.gz", true}, {"../x", false}, {"a/b", false},
                        {"a\\b", false},    {"..", false},                   {"a\tb", false}, {"", false},
                        {"a.b.c", true}};
    for (Row const& row : rows)
        EXPECT_EQ(ArvelArrayTarget::IsSafePathPart(String(row.name)), row.safe) << row.name;
}

// The document written from its file of instances is byte for byte the whole tree's text:
// empty, single and long types, a type dropped after its first page, escapes and nesting.
TEST_F(ArvelTest, TheCollectionDocumentIsTheTextOfTheWholeTree)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> const types = {
        {"alert", {R"({"content": {"id": "a \"1\"", "n": [1, 2.5, true, null]}})", R"({"content": {}})"}},
        {"empty", {}},
        {"dropped", {R"({"content": {"id": "long long long long long long long long long long"}})"}},
        {"disk", {R"({"content": {"id": "d\u0001", "size": 123456789012}})"}},
    };
    std::unique_ptr<Json> whole(Json::GetRootNode().Release());
    std::unique_ptr<Json> head(Json::GetRootNode().Release());
    NeverNull<Json> wholeCollection = whole->AddChildPropertyObject("ArvelCollection");
    NeverNull<Json> headCollection = head->AddChildPropertyObject("ArvelCollection");
    for (Json* collection : {wholeCollection.ptr(), headCollection.ptr()})
        collection->AddChildPropertyString("Collector", "c \x01 \"quoted\"");
    CollectionDocument document;
    for (auto const& [name, items] : types) {
        ASSERT_TRUE(document.BeginType());
        for (std::string const& item : items) {
            std::unique_ptr<Json> parsed(Json::Parse(String(item)).Release());
            ASSERT_TRUE(document.AddInstance(*parsed));
        }
        if (name == "dropped") {
            document.DropType();
            continue;
        }
        document.EndType();
        document.AddPlaceholder(*headCollection, String(name));
        NeverNull<Json> array = wholeCollection->AddChildPropertyArray(String(name));
        for (std::string const& item : items)
            array->AddArrayItemObject(Json::Parse(String(item)));
    }
    for (Json* root : {whole.get(), head.get()}) {
        root->_children.GetItem(String("ArvelCollection"))->AddChildPropertyArray("Archives");
        root->AddChildPropertyObject("ArvelArrayInfo")->AddChildPropertyInt("id", 1);
    }
    TemporaryDirectory folder("collection");
    File file;
    ASSERT_EQ(file.CreateUnbufferedFile(String(folder.File("document.json"))), 0);
    ASSERT_TRUE(document.WriteDocument(*head, file));
    file.Close();
    EXPECT_EQ(ReadWholeFile(folder.File("document.json")), Text(whole->ToString()));
}

TEST_F(ArvelTest, AGeneration2ArrayIsReadWholeIntoTheCollectionAndItsArchives)
{
    ArrayPeer peer("arvel_array.py",
                   Scenario(R"("counts": {"alert": 4500, "disk": 2000, "host": 0}, "type_status": {"lun": 422},
                               "download_type": "application/octet-stream")"));
    ArvelArrayTarget& target = Start(peer);
    ASSERT_EQ(Run(target), 0) << peer.ErrorOutput();
    EXPECT_EQ(target.GetGeneration(), 2);
    EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];

    // Paging: a full page asks for the next, a short or empty one ends it, a 422 records nothing.
    EXPECT_EQ(peer.CountTargets("/api/types/alert/instances"), 3);
    EXPECT_EQ(peer.CountTargets("/api/types/disk/instances"), 2);
    EXPECT_EQ(peer.CountTargets("/api/types/lun/instances"), 1);
    EXPECT_EQ(peer.CountTargets("/api/types/loginSessionInfo"), 1);
    EXPECT_EQ(peer.CountTargets("/download/archive?ids="), 2);

    std::vector<Entry> entries = Manifest(target);
    EXPECT_EQ(assetType, 4);
    ASSERT_EQ(entries.size(), 3u);
    std::string prefix = entries[0].storedName.substr(0, entries[0].storedName.find('/') + 1);
    EXPECT_EQ(prefix.rfind("Instance", 0), 0u);
    // The manifest marks the compressed collection with ".gz".
    EXPECT_EQ(entries[0].storedName, prefix + "ArvelCollection_FNM0001.json.gz");
    EXPECT_EQ(entries[0].type, 8);
    EXPECT_EQ(entries[1].storedName, prefix + "FNM0001archive_a0.zip");
    EXPECT_EQ(entries[1].type, 9);
    EXPECT_EQ(entries[2].storedName, prefix + "FNM0001archive_a1.zip");
    EXPECT_EQ(entries[1].bytes.substr(0, 2), "PK");

    std::unique_ptr<Json> document(Json::Parse(String(entries[0].bytes)).Release());
    ASSERT_EQ(document->_type, Json::TypeObject);
    EXPECT_EQ(MemberNames(*document), (std::vector<std::string>{"ArvelCollection", "ArvelArrayInfo"}));
    Json* collection = document->_children.GetItem(String("ArvelCollection"));
    std::vector<std::string> names = MemberNames(*collection);
    ASSERT_EQ(names.size(), 8u + 29u + 1u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
              (std::vector<std::string>{"Collector", "CollectorPlatform", "Hostname", "Domain", "os", "Timestamp",
                                        "DurationSeconds", "Version"}));
    EXPECT_EQ(names[8], "alert");
    EXPECT_EQ(names[36], "virtualVolume");
    EXPECT_EQ(names[37], "Archives");
    EXPECT_EQ(collection->_children.GetItem(String("alert"))->_items.Count(), 4500);
    EXPECT_EQ(collection->_children.GetItem(String("disk"))->_items.Count(), 2000);
    EXPECT_EQ(collection->_children.GetItem(String("lun"))->_items.Count(), 0);
    EXPECT_EQ(collection->_children.GetItem(String("host"))->_items.Count(), 0);
    Json* archives = collection->_children.GetItem(String("Archives"));
    ASSERT_EQ(archives->_items.Count(), 2);
    EXPECT_EQ(Text(archives->_items[0]->_children.GetItem(String("filename"))->_stringValue),
              entries[1].storedName);
    EXPECT_EQ(Text(archives->_items[1]->_children.GetItem(String("StartTimeUtc"))->_stringValue),
              XsdTime(Newest - 3600));
    Json* info = document->_children.GetItem(String("ArvelArrayInfo"));
    EXPECT_EQ(MemberNames(*info), (std::vector<std::string>{"id", "name", "model", "apiVersion", "softwareVersion"}));

    // The progress reports, in thousandths.
    std::vector<int> steps;
    for (Callback const& progress : collector->Callbacks("OnProgressUpdate")) {
        steps.push_back(progress.code);
        EXPECT_EQ(progress.total, 1000);
    }
    std::vector<int> expected = {10, 13};
    for (int i = 14; i <= 42; ++i)
        expected.push_back(i);
    expected.insert(expected.end(), {90, 90, 100, 525, 980});
    EXPECT_EQ(steps, expected);

    // Nothing secret in the trace.
    for (char const* secret : {"secret", "YWRtaW46c2VjcmV0", "c0ffee42", "tok-123"})
        EXPECT_FALSE(LogHolds(secret)) << secret;
}

TEST_F(ArvelTest, TheGenerationDecidesHowFarTheRunGoes)
{
    struct Row
    {
        char const* name;
        std::string scenario;
        bool pre42;
        int code;
        int generation;
        bool inventory;
    };
    std::vector<ArchiveSpec> none;
    Row const rows[] = {
        {"3.9", Scenario(R"("version": "3.9")"), false, Fatal + 5004, 0, true},
        {"4.1.0", Scenario(R"("version": "4.1.0")"), false, Fatal + 5007, 1, false},
        {"4.1.0 pre-4.2", Scenario(R"("version": "4.1.0")"), true, Fatal + 5004, 1, true},
        {"4.2.1", Scenario(R"("version": "4.2.1")", none), false, Fatal + 5003, 2, true},
        {"4.5.0", Scenario(R"("version": "4.5.0")", none), false, Fatal + 5003, 3, true},
        {"5.0.2", Scenario(R"("version": "5.0.2")", none), false, Fatal + 5003, 3, true},
        {"two entries", Scenario(R"("version": "5.0.2", "basic_entries": 2)"), false, Fatal + 5004, 0, true},
        {"no version", Scenario(R"("version": null)"), false, Fatal + 5004, 0, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("arvel_array.py", row.scenario);
        ArvelArrayTarget& target = Start(peer, row.pre42);
        EXPECT_EQ(Run(target), row.code);
        EXPECT_EQ(target.GetGeneration(), row.generation);
        EXPECT_EQ(peer.CountTargets("/api/types/alert/instances") > 0, row.inventory);
        EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
        std::vector<Callback> errors = Errors();
        if (row.code == Fatal + 5007 && !errors.empty()) {
            EXPECT_EQ(errors[0].text, "Arvel array " + peer.Address() +
                                          " is running a firmware version prior to 4.2 and is not currently "
                                          "supported.\nSupport for pre-4.2 firmware is comming soon.");
        }
        if (row.code == Fatal + 5004 && !errors.empty()) {
            EXPECT_EQ(errors[0].text, "The Linux collector only supports copying archive files from Arvel 4.2+ firmware.");
        }
    }
}

// The login carries the password: it follows one redirect on the array's own host, each said
// with its status and where it points; a loop, a second redirect or a refused Location ends
// the run at once with its cause, and no address is sent the password twice.
TEST_F(ArvelTest, TheLoginFollowsOneRedirectOnItsOwnHostAndSaysEach)
{
    struct Row
    {
        char const* name;
        std::string login;
        int code;
        int logins;
        // The Locations said, as shown ("PORT" the stand-in's).
        std::vector<std::string> said;
        // The error's text after "The Arvel storage array ADDR could not be read: ", or, for a
        // refused Location, after "... redirected its login to ".
        std::string cause;
        bool refused = false;
    };
    std::string const login = "https://127.0.0.1:PORT/api/types/loginSessionInfo";
    // Each run that logs in ends at the basic information answered 422.
    Row const rows[] = {
        {"redirect then 200", R"([{"redirect": "/api/types/loginSessionInfo?next=1"}, {"status": 200}])",
         Fatal + 5002, 2, {login + "?next=1"}, "it answered HTTP 422 Unprocessable Content."},
        // A relative Location is read against the login's address, then judged as any other.
        {"relative Location, then 200", R"([{"redirect_url": "loginSessionInfo?rel=1"}, {"status": 200}])",
         Fatal + 5002, 2, {login + "?rel=1"}, "it answered HTTP 422 Unprocessable Content."},
        {"Location of a query alone, then 200", R"([{"redirect_url": "?q=1"}, {"status": 200}])", Fatal + 5002, 2,
         {login + "?q=1"}, "it answered HTTP 422 Unprocessable Content."},
        {"Location with dot segments, then 200",
         R"([{"redirect_url": "../../api/./types/loginSessionInfo?dots"}, {"status": 200}])", Fatal + 5002, 2,
         {login + "?dots"}, "it answered HTTP 422 Unprocessable Content."},
        {"Location without a scheme on another server", R"([{"redirect_url": "//other.qorva.test:1/api"}])",
         Fatal + 5003, 1, {"https://other.qorva.test:1/api"},
         "'https://other.qorva.test:1/api', which was refused: the address is on another server than the array. "
         "Nothing was sent there.",
         true},
        {"302 without Location", R"([{"status": 302}])", Fatal + 5003, 1, {},
         "it answered a redirect without a Location."},
        {"302 to itself", R"([{"redirect": "/api/types/loginSessionInfo"}])", Fatal + 5003, 1, {login},
         "it redirected back to '" + login + "', where the request was already sent: a redirect loop."},
        {"302 back to the first address",
         R"([{"redirect": "/api/types/loginSessionInfo?again"}, {"redirect": "/api/types/loginSessionInfo"}])",
         Fatal + 5003, 2, {login + "?again", login},
         "it redirected back to '" + login + "', where the request was already sent: a redirect loop."},
        {"302 chain", R"([{"redirect": "/api/types/loginSessionInfo?n={n}"}])", Fatal + 5003, 2,
         {login + "?n=1", login + "?n=2"},
         "it redirected once more, to '" + login + "?n=2', and the request follows one redirect at most."},
        {"foreign Location", R"([{"redirect_url": "https://other.qorva.test:1/api/types/loginSessionInfo"}])",
         Fatal + 5003, 1, {"https://other.qorva.test:1/api/types/loginSessionInfo"},
         "'https://other.qorva.test:1/api/types/loginSessionInfo', which was refused: the address is on another "
         "server than the array. Nothing was sent there.",
         true},
        {"plain http Location", R"([{"redirect_url": "http://127.0.0.1:1/api"}])", Fatal + 5003, 1,
         {"http://127.0.0.1:1/api"},
         "'http://127.0.0.1:1/api', which was refused: the address does not use https. Nothing was sent there.", true},
        {"Location with a password holding '/'", R"([{"redirect_url": "https://admin:S3c/ret@127.0.0.1:1/api"}])",
         Fatal + 5003, 1, {"https://admin:***@127.0.0.1:1/api"},
         "'https://admin:***@127.0.0.1:1/api', which was refused: the address holds a user name and password. "
         "Nothing was sent there.",
         true},
        {"Location with a user name", R"([{"redirect_url": "https://admin@127.0.0.1:1/api"}])", Fatal + 5003, 1,
         {"https://admin@127.0.0.1:1/api"},
         "'https://admin@127.0.0.1:1/api', which was refused: the address holds a user name. Nothing was sent there.",
         true},
        {"refused", R"([{"status": 401}])", Fatal + 5003, 1, {},
         "it answered HTTP 401 Unauthorized, a refusal no retry mends."},
        // The refusal is the second address's: that is the one named.
        {"redirect then refused", R"([{"redirect": "/api/types/loginSessionInfo?next=1"}, {"status": 401}])",
         Fatal + 5003, 2, {login + "?next=1"},
         "at '" + login + "?next=1', where its login was redirected, it answered HTTP 401 Unauthorized, a refusal "
         "no retry mends."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        ArrayPeer peer("arvel_array.py", Scenario(R"("basic_status": 422, "login": )" + row.login));
        auto withPort = [&](std::string text) {
            for (size_t at; (at = text.find("PORT")) != std::string::npos;)
                text.replace(at, 4, std::to_string(peer.Port()));
            return text;
        };
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), row.code);
        // Every login the stand-in saw carried the expected credentials, each to another address.
        EXPECT_EQ(peer.CountTargets("/api/types/loginSessionInfo"), row.logins);
        std::vector<std::string> targets = peer.Targets();
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(std::adjacent_find(targets.begin(), targets.end()), targets.end());
        EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
        std::vector<Callback> const notices = Notices();
        ASSERT_EQ(notices.size(), row.said.size());
        for (size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].text, "The Arvel storage array " + peer.Address() +
                                           " answered its login with HTTP 302 Found, a redirect to '" +
                                           withPort(row.said[i]) + "'.\n");
        }
        std::vector<Callback> errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_FALSE(LogHolds("S3c"));
        EXPECT_EQ(errors[0].text, row.refused ? "The Arvel storage array redirected its login to " + row.cause
                                              : "The Arvel storage array " + peer.Address() +
                                                    " could not be read: " + withPort(row.cause));
    }
}

// A 200 at the login is a login only when it is the array's answer: one that is not JSON, empty,
// cut short or JSON without an "entries" list ends the run with what was wrong, and nothing is
// asked after it.
TEST_F(ArvelTest, ALoginIsTakenOnlyFromAReplyThatIsOne)
{
    struct Row
    {
        char const* name;
        char const* body;
        std::string cause;
    };
    Row const rows[] = {
        {"garbage", "<html><body>Welcome</body></html>", "its reply is not JSON"},
        {"empty", "", "its reply was empty"},
        {"truncated", R"({\"@base\": \"loginSessionInfo\", \"entries\": [{\"content\": )",
         "its reply was cut short: its JSON ends before the document does"},
        {"JSON without entries", R"({\"error\": \"maintenance\"})",
         "its reply is JSON but not the answer asked for: it holds no \"entries\" list"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("arvel_array.py", Scenario(std::string(R"("login": [{"body": ")") + row.body + "\"}]"));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), Fatal + 5003);
        EXPECT_EQ(peer.Targets(), std::vector<std::string>{"/api/types/loginSessionInfo"});
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].text, "The Arvel storage array " + peer.Address() + " could not be read: " + row.cause + ".");
        EXPECT_TRUE(Notices().empty());
    }
}

// An IPv6 literal in brackets, with its port, reaches the array for the login and every request.
TEST_F(ArvelTest, AnArrayAtAnIPv6LiteralIsReached)
{
    ArrayPeer peer("arvel_array.py", Scenario(R"("basic_status": 422)"), nullptr, {"--host", "::1"});
    ArvelArrayTarget& target = Start(peer);
    EXPECT_EQ(Run(target), Fatal + 5002) << peer.ErrorOutput();
    EXPECT_EQ(peer.CountTargets("/api/types/loginSessionInfo"), 1);
    EXPECT_EQ(peer.CountTargets("/api/types/basicSystemInfo/instances"), 1);
    EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
}

TEST_F(ArvelTest, ALoginRedirectedToAnotherPortOfTheArrayIsSentThere)
{
    ArrayPeer second("arvel_array.py", Scenario(""));
    std::string const location = "https://127.0.0.1:" + std::to_string(second.Port()) + "/api/types/loginSessionInfo";
    ArrayPeer first("arvel_array.py",
                    Scenario(R"("basic_status": 422, "login": [{"redirect_url": ")" + location + R"("}])"));
    ArvelArrayTarget& target = Start(first);
    // The run ends at the basic information, asked of the address the user gave.
    EXPECT_EQ(Run(target), Fatal + 5002);
    EXPECT_TRUE(LogHolds("[INFO ] Getting..." + location));
    EXPECT_EQ(first.CountTargets("/api/types/loginSessionInfo"), 1);
    EXPECT_EQ(second.CountTargets("/api/types/loginSessionInfo"), 1);
    EXPECT_EQ(first.CountTargets("/api/types/basicSystemInfo/instances"), 1);
    EXPECT_EQ(second.CountTargets("/api/types/basicSystemInfo/instances"), 0);
    EXPECT_TRUE(first.Problems().empty()) << first.Problems()[0];
    EXPECT_TRUE(second.Problems().empty()) << second.Problems()[0];
}

TEST_F(ArvelTest, ALoginWithoutTokenWarnsAndGoesOnAndAnUnreachableArrayFailsToConnect)
{
    {
        ArrayPeer peer("arvel_array.py", Scenario(R"("token": null, "basic_status": 422)"));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), Fatal + 5002);
        EXPECT_TRUE(LogHolds("[ERROR] Warning:  No _KAPRIN_CSRF_TOKEN in the headers."));
        EXPECT_EQ(peer.CountTargets("/api/types/basicSystemInfo/instances"), 1);
    }
    collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
    int port = NetTest::ClosedPort();
    auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(collector.get()),
                                        String("127.0.0.1:" + std::to_string(port)), false);
    collector->AddTarget(NeverNullTransfer<Target>(target));
    Credentials credentials = MakeCredentials();
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    EXPECT_EQ(Run(*target), Fatal + 5003);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].text.rfind("The Arvel storage array 127.0.0.1:" + std::to_string(port) + " could not be read: ", 0),
              0u);
    EXPECT_NE(Errors()[0].text.find("Connection refused"), std::string::npos) << Errors()[0].text;
}

TEST_F(ArvelTest, AnArrayCertificateTheTrustStoreRefusesEndsTheRunBeforeAnyRequest)
{
    auto const& set = TestCertificates::Shared();
    for (TestCertificate const* certificate : {&set.Untrusted(), &set.OtherHost()}) {
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        ArrayPeer peer("arvel_array.py", Scenario(""), certificate);
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), Fatal + 5003);
        // The refusal alone, and last: nothing says the array was not reached or will be tried again.
        std::vector<Callback> const reported = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported.back().code, Fatal + 5003);
        EXPECT_TRUE(Notices().empty());
        EXPECT_EQ(Errors()[0].text, "The Arvel storage array " + peer.Address() +
                                        " could not be read: its certificate was refused: " +
                                        (certificate == &set.Untrusted() ? "it is self-signed, and not trusted"
                                                                         : "it was issued for another address") +
                                        " (SHA-256 fingerprint " + certificate->Sha256Fingerprint() + ").");
        EXPECT_EQ(LogCount(certificate->Sha256Fingerprint()), 1);
        EXPECT_TRUE(peer.Requests().empty());
    }
}

// Each reply the run cannot use ends it with what was wrong with it (after "could not be read: ").
TEST_F(ArvelTest, AnAnswerIsUsedOnlyWhenItParsedWholeAndHasTheRightShape)
{
    struct Row
    {
        char const* name;
        std::string members;
        int code;
        std::string cause;
    };
    std::string const notTheAnswer = "its reply is JSON but not the answer asked for: it holds no ";
    std::string const notJson = "its reply is not JSON";
    std::string const cutShort = "its reply was cut short: its JSON ends before the document does";
    // A reply cut short by its connection is said in the HTTP layer's words (its own tests).
    std::string const closed;
    Row const rows[] = {
        {"basic information garbage", R"("basic_body": "<html>busy</html>")", Fatal + 5002, notJson},
        {"basic information empty", R"("basic_body": "")", Fatal + 5002, "its reply was empty"},
        {"basic information truncated", R"("basic_body": "{\"entries\": [{\"content\": {\"id\": \"0\"")", Fatal + 5002,
         cutShort},
        {"basic information 422", R"("basic_status": 422)", Fatal + 5002, "it answered HTTP 422 Unprocessable Content"},
        {"no entries", R"("type_body": {"battery": "{\"entryCount\": 1}"})", Fatal + 5002, notTheAnswer + "\"entries\" list"},
        {"entries not an array", R"("type_body": {"battery": "{\"entries\": {\"content\": {}}}"})", Fatal + 5002,
         notTheAnswer + "\"entries\" list"},
        {"truncated", R"("type_body": {"battery": "{\"entries\": [{\"content\": {\"id\""})", Fatal + 5002, cutShort},
        {"empty", R"("type_body": {"battery": ""})", Fatal + 5002, "its reply was empty"},
        {"malformed", R"("type_body": {"battery": "{\"entries\": [}"})", Fatal + 5002, notJson},
        {"trailing garbage", R"("type_body": {"battery": "{\"entries\": []} <html>"})", Fatal + 5002, notJson},
        {"required type missing", R"("type_status": {"battery": 404})", Fatal + 5002, "it answered HTTP 404 Not Found"},
        {"session expired", R"("expire_after": 5)", Fatal + 5002,
         "it answered HTTP 401 Unauthorized, a refusal no retry mends"},
        {"serial missing", R"("type_body": {"serviceInfo": "{\"entries\": [{\"content\": {\"id\": \"0\"}}]}"})",
         Fatal + 5002, notTheAnswer + "\"productSerialNumber\" text in its serviceInfo"},
        {"serial not a string",
         R"("type_body": {"serviceInfo": "{\"entries\": [{\"content\": {\"productSerialNumber\": 7}}]}"})",
         Fatal + 5002, notTheAnswer + "\"productSerialNumber\" text in its serviceInfo"},
        {"no service information", R"("type_body": {"serviceInfo": "{\"entries\": []}"})", Fatal + 5002,
         notTheAnswer + "serviceInfo instance"},
        {"serial naming a path", R"("serial": "../x")", Fatal + 5002,
         "the serial number it gives cannot name a file: it is empty, holds a path or a control character"},
        {"optional type missing", R"("type_status": {"virtualVolume": 404, "encryption": 500})", 0, ""},
        // A reply cut short says nothing of the type: optional or not, the run fails.
        {"optional type cut mid-body", R"("type_cut": {"encryption": "drop"})", Fatal + 5002, closed},
        {"optional type shorter than its length", R"("type_cut": {"encryption": "short"})", Fatal + 5002, closed},
        {"optional type's chunks cut", R"("type_cut": {"encryption": "chunked"})", Fatal + 5002, closed},
        {"required type cut mid-body", R"("type_cut": {"battery": "drop"})", Fatal + 5002, closed},
        {"optional type truncated", R"("type_body": {"virtualVolume": "{\"entries\": [{\"content\": {"})", Fatal + 5002,
         cutShort},
        {"optional type malformed", R"("type_body": {"encryption": "{\"entries\": [}"})", Fatal + 5002, notJson},
        {"archive list without entries", R"("archive_list_body": "{\"entryCount\": 0}")", Fatal + 5002,
         notTheAnswer + "\"entries\" list"},
        {"archive list garbage", R"("archive_list_body": "<html>")", Fatal + 5002, notJson},
        {"archive without content", R"("archive_list_body": "{\"entries\": [{\"id\": 1}]}")", Fatal + 5002,
         notTheAnswer + "\"content\" in an entry of its archive list"},
        {"archive size not an integer",
         R"("archive_list_body": "{\"entries\": [{\"content\": {\"id\": \"1\", \"name\": \"n\", \"size\": \"9\", \"startTime\": \"2026-03-10T12:00:00Z\", \"endTime\": \"2026-03-10T13:00:00Z\"}}]}")",
         Fatal + 5002, notTheAnswer + "complete id, name, size, start and end time for one of its archives"},
        {"archive size negative",
         R"("archive_list_body": "{\"entries\": [{\"content\": {\"id\": \"1\", \"name\": \"n\", \"size\": -9, \"startTime\": \"2026-03-10T12:00:00Z\", \"endTime\": \"2026-03-10T13:00:00Z\"}}]}")",
         Fatal + 5002, notTheAnswer + "complete id, name, size, start and end time for one of its archives"},
        {"archive name naming a path",
         R"("archive_list_body": "{\"entries\": [{\"content\": {\"id\": \"1\", \"name\": \"../../x\", \"size\": 9, \"startTime\": \"2026-03-10T12:00:00Z\", \"endTime\": \"2026-03-10T13:00:00Z\"}}]}")",
         Fatal + 5002, "the archive name it gives cannot name a file: it is empty, holds a path or a control character"},
        {"empty archive list", R"("archive_list_body": "{\"entries\": []}")", Fatal + 5003, "it lists no archives"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("arvel_array.py", Scenario(row.members));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), row.code);
        if (row.code != 0) {
            ASSERT_EQ(Errors().size(), 1u);
            std::string const said = "The Arvel storage array " + peer.Address() + " could not be read: ";
            if (row.cause.empty())
                EXPECT_EQ(Errors()[0].text.rfind(said, 0), 0u) << Errors()[0].text;
            else
                EXPECT_EQ(Errors()[0].text, said + row.cause + ".");
        }
    }
}

TEST_F(ArvelTest, CompressedRepliesAreReadWholeAndStopOnlyAtTheBudget)
{
    // A page of 200,000 single digits, mostly 0, compressed about 34 times: a document of four
    // times its text.
    std::string values;
    for (uint32_t i = 0, state = 7; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        values += (i > 0 ? "," : "") + std::to_string(((state >> 16) & 31) == 0 ? (state >> 24) % 9 + 1 : 0);
    }
    std::string const numbers =
        R"({"entryCount": 1, "entries": [{"content": {"id": "alert_0", "values": [)" + values + "]}}]}";
    int64_t const compressed = std::stoll(RunPython(
        "import gzip, sys\nprint(len(gzip.compress(sys.stdin.buffer.read(), mtime=0)))\n", {}, numbers));
    ASSERT_GT(static_cast<int64_t>(numbers.size()), compressed * 16);
    std::string quoted;
    for (char c : numbers)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    struct Row
    {
        char const* name;
        std::string members;
        int code;
        int alerts;
    };
    Row const rows[] = {
        {"gzip", R"("encoding": "gzip", "counts": {"alert": 2500})", 0, 2500},
        {"deflate as zlib", R"("encoding": "deflate", "counts": {"alert": 2500})", 0, 2500},
        {"deflate as raw data", R"("encoding": "deflate-raw", "counts": {"alert": 2500})", 0, 2500},
        {"small numbers compressed 34 times", R"("encoding": "gzip", "type_body": {"alert": ")" + quoted + "\"}", 0,
         1},
        // Three megabytes that would inflate to a gigabyte and a half of items.
        {"a gzip bomb", R"("bomb": {"battery": {"megabytes": 3, "head": "{\"entries\": [", "unit": "0,"}})",
         Fatal + 5002, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        ArrayPeer peer("arvel_array.py", Scenario(row.members));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), row.code);
        EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
        if (row.code != 0) {
            // Stopped as the document passed the budget, said once.
            EXPECT_EQ(LogCount("[ERROR] The reply's document needed more than "), 1);
            EXPECT_EQ(peer.CountTargets("/api/types/dae/"), 0);
            EXPECT_TRUE(Manifest(target).empty());
            continue;
        }
        EXPECT_EQ(LogCount("[ERROR]"), 0);
        std::vector<Entry> entries = Manifest(target);
        ASSERT_FALSE(entries.empty());
        std::unique_ptr<Json> document(Json::Parse(String(entries[0].bytes)).Release());
        Json* collection = document->_children.GetItem(String("ArvelCollection"));
        ASSERT_NE(collection, nullptr);
        Json* alerts = collection->_children.GetItem(String("alert"));
        ASSERT_NE(alerts, nullptr);
        ASSERT_EQ(alerts->_items.Count(), row.alerts);
        if (row.alerts == 1) {
            Json* content = alerts->_items[0]->_children.GetItem(String("content"));
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->_children.GetItem(String("values"))->_items.Count(), 200000);
        }
    }
}

TEST_F(ArvelTest, AnErrorBodyReachesTheTraceAsBoundedText)
{
    // Letters that do not compress much, as a real error page's text.
    std::string text = "BODY";
    for (unsigned seed = 7; text.size() < 5000; seed = seed * 1103515245 + 12345)
        text.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    // A page of one letter compresses so well that its inflate limit cuts it: its size is
    // known only to be at least that.
    std::string const page = "BODY" + std::string(100000, 'z');
    // Its size as the stand-in compresses it.
    int64_t const sent = std::stoll(
        RunPython("import gzip, sys\nprint(len(gzip.compress(sys.argv[1].encode(), mtime=0)))\n", {page}));
    int64_t const limit = InflateLimitFor(sent);
    ASSERT_LT(limit, static_cast<int64_t>(page.size()));
    struct Row
    {
        std::string text;
        char const* encoding;
        std::string suffix;
    } const rows[] = {
        {text, "", "... (5000 bytes in all)"},
        {text, "gzip", "... (5000 bytes in all)"},
        {page, "gzip", "... (at least " + std::to_string(limit) + " bytes)"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.suffix + row.encoding);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        ArrayPeer peer("arvel_array.py", Scenario(R"("type_status": {"battery": 404}, "error_body": {"text": ")" +
                                                  row.text + R"(", "encoding": ")" + row.encoding + "\"}"));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), Fatal + 5002);
        std::vector<std::string> lines = LogLines("BODY");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[ERROR] " + row.text.substr(0, 4096) + row.suffix), std::string::npos)
            << lines[0].size();
    }
}

TEST_F(ArvelTest, TheDefaultRangeKeepsTheNewest24HoursAndNeverFewerThanTwoArchives)
{
    struct Row
    {
        char const* name;
        std::vector<ArchiveSpec> archives;
        int kept;
        int removed;
        bool stoppedAtTwo;
    };
    std::vector<ArchiveSpec> spread = {{"n", Newest}, {"o1", Newest - 30 * 3600}, {"o2", Newest - 60 * 3600}};
    Row const rows[] = {
        {"100 over five days", Hourly(100, Newest, 1), 24, 76, false},
        {"three far apart", spread, 2, 1, true},
        {"a single archive", Hourly(1), 1, 0, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        ArrayPeer peer("arvel_array.py", Scenario("", row.archives));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), 0);
        EXPECT_EQ(target.GetArchiveCount(), row.kept);
        EXPECT_EQ(LogCount("as outside of selected range."), row.removed);
        EXPECT_EQ(LogHolds("Range exluded all archives, but not removing last two."), row.stoppedAtTwo);
        EXPECT_EQ(peer.CountTargets("/download/archive?ids="), row.kept);
    }
}

TEST_F(ArvelTest, DownloadsAreRetriedOnlyWhenNoAnswerCameAndA422LeavesTheArchiveOut)
{
    struct Row
    {
        char const* name;
        std::string downloads;
        int code;
        int attempts;
        int archivesInDocument;
    };
    Row const rows[] = {
        {"two drops then a file", R"({"a0": ["drop", "drop", 200]})", 0, 3, 2},
        {"a cut-off body then a file", R"({"a0": ["cut", 200]})", 0, 2, 2},
        {"three cut-off bodies", R"({"a0": ["cut"]})", Fatal + 5003, 3, -1},
        {"three drops", R"({"a0": ["drop"]})", Fatal + 5003, 3, -1},
        {"a server error", R"({"a0": [500]})", Fatal + 5003, 1, -1},
        {"422", R"({"a0": [422]})", 0, 1, 1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("arvel_array.py", Scenario(R"("downloads": )" + row.downloads));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), row.code);
        EXPECT_EQ(peer.CountTargets("/download/archive?ids=a0"), row.attempts);
        if (row.code != 0) {
            EXPECT_EQ(Errors()[0].text, "Downloading Arvel archive file failed.");
            EXPECT_TRUE(Manifest(target).empty());
            continue;
        }
        std::vector<Entry> entries = Manifest(target);
        ASSERT_EQ(static_cast<int>(entries.size()), 1 + row.archivesInDocument);
        // Both archives are the same bytes on the array: the one retried holds its whole body
        // and nothing of the attempts before it.
        if (entries.size() == 3) {
            EXPECT_TRUE(entries[1].bytes == entries[2].bytes) << entries[1].bytes.size() << " bytes";
        }
        std::unique_ptr<Json> document(Json::Parse(String(entries[0].bytes)).Release());
        Json* collection = document->_children.GetItem(String("ArvelCollection"));
        EXPECT_EQ(collection->_children.GetItem(String("Archives"))->_items.Count(), row.archivesInDocument);
    }
}

TEST_F(ArvelTest, Generation3StoresTheFirstZipEntryAndAnUnreadableZipIsOneError)
{
    {
        ArrayPeer peer("arvel_array.py", Scenario(R"("version": "4.5.0", "archive_kind": "gzzip")"));
        ArvelArrayTarget& target = Start(peer);
        ASSERT_EQ(Run(target), 0);
        std::vector<Entry> entries = Manifest(target);
        ASSERT_EQ(entries.size(), 3u);
        std::string prefix = entries[0].storedName.substr(0, entries[0].storedName.find('/') + 1);
        EXPECT_EQ(entries[1].storedName, prefix + "FNM0001archive_a0");
        EXPECT_EQ(entries[1].type, 21);
        // The gzip member of the zip, byte for byte.
        EXPECT_EQ(entries[1].bytes.substr(0, 2), "\x1f\x8b");
        std::string inflated = RunPython("import gzip,sys; sys.stdout.write(str(len(gzip.decompress(sys.stdin.buffer.read()))))",
                                         {}, entries[1].bytes);
        EXPECT_EQ(inflated, "1000");
    }
    collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
    ArrayPeer peer("arvel_array.py", Scenario(R"("version": "5.0.2", "archive_kind": "notzip")"));
    ArvelArrayTarget& target = Start(peer);
    EXPECT_EQ(Run(target), Fatal);
    EXPECT_EQ(Completions(), 0);
    EXPECT_EQ(Errors()[0].text, "The Arvel storage array " + peer.Address() +
                                    " could not be read: the archive archive_a0 it sent cannot be read as a zip file.");
    EXPECT_TRUE(Manifest(target).empty());
}

TEST_F(ArvelTest, TheSizeLimitCountsEveryArchiveThatWouldBeCopied)
{
    long long const GiB = 1LL << 30;
    struct Row
    {
        char const* name;
        char const* version;
        std::vector<ArchiveSpec> archives;
        char const* setting;
        int code;
    };
    Row const rows[] = {
        {"three 3 GiB, two kept out of range", "4.2.1",
         {{"n", Newest, 3 * GiB}, {"o1", Newest - 30 * 3600, 3 * GiB}, {"o2", Newest - 60 * 3600, 3 * GiB}}, nullptr,
         Fatal + 5008},
        {"6 GiB generation 2", "4.2.1", {{"a", Newest, 3 * GiB}, {"b", Newest - 3600, 3 * GiB}}, nullptr, Fatal + 5008},
        {"4 GiB generation 2", "4.2.1", {{"a", Newest, 2 * GiB}, {"b", Newest - 3600, 2 * GiB}}, nullptr, 0},
        {"2 GiB generation 3 counts 7", "4.5.0", {{"a", Newest, GiB}, {"b", Newest - 3600, GiB}}, nullptr, Fatal + 5008},
        {"40 GiB generation 3, limit 50", "4.5.0", {{"a", Newest, 20 * GiB}, {"b", Newest - 3600, 20 * GiB}}, "50",
         Fatal + 5008},
        {"14 GiB generation 3, limit 50", "4.5.0", {{"a", Newest, 7 * GiB}, {"b", Newest - 3600, 7 * GiB}}, "50", 0},
        // A refused setting leaves the default of 5 GB.
        {"4 GiB, limit 0 refused", "4.2.1", {{"a", Newest, 2 * GiB}, {"b", Newest - 3600, 2 * GiB}}, "0", 0},
        {"6 GiB, limit -1 refused", "4.2.1", {{"a", Newest, 3 * GiB}, {"b", Newest - 3600, 3 * GiB}}, "-1", Fatal + 5008},
        {"6 GiB, limit 10x refused", "4.2.1", {{"a", Newest, 3 * GiB}, {"b", Newest - 3600, 3 * GiB}}, "10x", Fatal + 5008},
        {"6 GiB, limit 1000001 refused", "4.2.1", {{"a", Newest, 3 * GiB}, {"b", Newest - 3600, 3 * GiB}}, "1000001",
         Fatal + 5008},
        {"6 GiB, limit 1000000", "4.2.1", {{"a", Newest, 3 * GiB}, {"b", Newest - 3600, 3 * GiB}}, "1000000", 0},
    };
    MetaTag()->_featureToggles.Add(String("COLLECTOR_ARVEL_SIZE_LIMIT"), NeverNullTransfer<bool>(new bool(true)));
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        if (row.setting != nullptr)
            MetaTag()->_settings.Add(String("ArvelMaxPayloadSizeGB"), NeverNullTransfer<String>(new String(row.setting)));
        else
            MetaTag()->_settings.Clear();
        ArrayPeer peer("arvel_array.py",
                       Scenario(std::string(R"("archive_kind": "gzzip", "version": ")") + row.version + "\"",
                                row.archives));
        ArvelArrayTarget& target = Start(peer);
        EXPECT_EQ(Run(target), row.code);
        if (row.code == Fatal + 5008) {
            EXPECT_EQ(peer.CountTargets("/download/"), 0);
            EXPECT_EQ(LogCount("Total file size too large. Size GB - "), 1);
        }
        bool refused = std::string(row.name).find("refused") != std::string::npos;
        EXPECT_EQ(LogCount(std::string("[ERROR] The setting ArvelMaxPayloadSizeGB \"") +
                           (row.setting != nullptr ? row.setting : "") +
                           "\" is not a whole number of gigabytes from 1 to 1000000; the limit stays 5 GB."),
                  refused ? 1 : 0);
    }
}

TEST_F(ArvelTest, StoppingDuringTheDownloadsEndsTheRunSilently)
{
    ArrayPeer peer("arvel_array.py", Scenario(R"("downloads": {"a0": ["slow"]})"));
    ArvelArrayTarget& target = Start(peer);
    // The first download is answered slowly; the stop comes while it is in flight.
    ASSERT_TRUE(collector->PumpUntil([&] { return peer.CountTargets("/download/") > 0; }, std::chrono::seconds(30)));
    target.ShutdownTarget();
    collector->PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(Completions(), 0);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(peer.CountTargets("/download/"), 1);
}

// The login's failure is said with its true cause: a refusal (401, 403, a refused certificate), a
// status with its meaning, a close, a time-out (the wait for a reply cut to 3 seconds); the
// login is sent once, and the run ends with the error alone.
TEST_F(ArvelTest, ALoginThatFailsIsSaidWithItsCause)
{
    auto const& set = TestCertificates::Shared();
    struct Row
    {
        char const* name;
        char const* login;
        TestCertificate const* certificate;
        int logins;
        std::string cause;
    } const rows[] = {
        {"401", R"([{"status": 401}])", nullptr, 1, "it answered HTTP 401 Unauthorized, a refusal no retry mends"},
        {"403", R"([{"status": 403}])", nullptr, 1, "it answered HTTP 403 Forbidden, a refusal no retry mends"},
        {"404", R"([{"status": 404}])", nullptr, 1, "it answered HTTP 404 Not Found"},
        {"500", R"([{"status": 500}])", nullptr, 1, "it answered HTTP 500 Internal Server Error"},
        {"a refused certificate", R"([{"status": 200}])", &set.Untrusted(), 0,
         "its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint " + set.Untrusted().Sha256Fingerprint() + ")"},
        {"a close", R"([{"drop": true}])", nullptr, 1, "it closed the connection without a complete reply"},
        {"silence", R"([{"delay": 6}])", nullptr, 1, "no reply came within 3 seconds"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("arvel_array.py", Scenario(std::string(R"("login": )") + row.login), row.certificate);
        auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(collector.get()), String(peer.Address()), false);
        target->SetReplyTimeout(3);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials("admin", "secret");
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_EQ(Run(*target), Fatal + 5003);
        EXPECT_EQ(peer.CountTargets("/api/types/loginSessionInfo"), row.logins);
        std::vector<Callback> const reported = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].text, "The Arvel storage array " + peer.Address() + " could not be read: " + row.cause + ".");
    }
}

} // namespace
