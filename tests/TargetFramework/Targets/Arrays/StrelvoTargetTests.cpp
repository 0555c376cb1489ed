// The Strelvo target against the stand-in TDV (tests/Support/servers/strelvo_array.py): types,
// instances, retries, performance, the collection document and the manifest entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "Core/Framework/StaticState.h"
#include "Core/Json/Json.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/TestStrings.h"
#include "Support/UnusedPort.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

// Added to a code in every expected failure below: 4003 where a reply arrived but cannot be used,
// 4004 where a request failed or was refused. The run's result is the sum, so a bare 4003 would
// not match.
constexpr int Fatal = 0x20000000;
// 2024-03-10T12:00:00Z: the window is 2024-03-03 09:00:00 to 2024-03-10 09:00:00.
DateTime const Clock(DateTime::UnixEpochTicks + 1710072000ULL * TimeSpan::TicksPerSecond, false);
// One JSON member without its braces, so that a test can put it first between "{" and "}" and
// append further members after a comma. It has to agree with Clock: 12:00 less three hours is
// 09:00, and the start lies seven days earlier.
std::string const Window = R"("window": ["2024-03-03 09:00:00", "2024-03-10 09:00:00"])";

using Entry = ManifestEntry;

class StrelvoTest : public ArrayTargetTest
{
protected:
    // Hands the target to the collector and returns a reference to it, which must not be used once
    // the collector has been replaced. The password is a parameter so that a refused login can be
    // provoked.
    StrelvoTarget& Start(ArrayPeer const& peer, bool gzip = true, std::string const& password = "secret")
    {
        auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(peer.Address()), gzip);
        // The pause and the clock are set before BeginAuthenticate, which starts the work: set
        // later, the first retries could wait the full pause and the requested window could come
        // from the real time.
        target->SetRetryPause(std::chrono::milliseconds(5));
        target->SetClock(Clock);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials("admin", password);
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        return *target;
    }

    // Returns 0 when no error was reported, otherwise the code of the first one. The outcome must
    // have come exactly once. Callers that go on to read results wrap this in ASSERT_EQ, so that a
    // failed run stops the test before it indexes into missing entries.
    int Run()
    {
        EXPECT_TRUE(WaitForOutcome());
        EXPECT_EQ(OutcomeCount(), 1);
        std::vector<Callback> errors = Errors();
        return errors.empty() ? 0 : errors[0].code;
    }

    // Also fills assetType as a side effect, so a test checks that field only after calling this.
    std::vector<Entry> Manifest(StrelvoTarget& target) { return ManifestEntries(target, assetType); }

    // Holds -1 until Manifest has run, which keeps an unset value apart from the 5 expected of
    // this target.
    int assetType = -1;
};

TEST(StrelvoRulesTest, TheWindowIsTheWeekEndingThreeHoursAgoEncodedByteForByte)
{
    FixedString window;
    // The text is compared whole because the escapes matter: '-' becomes %2d, the space %20 and
    // ':' %3a, with lower-case hex digits, while the '=' and '&' that separate the parameters stay
    // as they are.
    StrelvoTarget::FormatTimeWindow(Clock, window);
    EXPECT_EQ(Text(window), "from-time=2024%2d03%2d03%2009%3a00%3a00&to-time=2024%2d03%2d10%2009%3a00%3a00");
    FixedString text;
    // 946688461 is 3,661 seconds past the start of the year 2000, which is one hour, one minute
    // and one second. Each field therefore has a single digit, and the expected text shows that it
    // is padded to two.
    StrelvoTarget::FillStrelvoEpochTime(DateTime(DateTime::UnixEpochTicks + 946688461ULL * TimeSpan::TicksPerSecond,
                                                 false),
                                        text);
    EXPECT_EQ(Text(text), "2000-01-01 01:01:01");
}

TEST_F(StrelvoTest, ATdvIsReadWholeIntoTheCollectionAndOnePerformanceFilePerObject)
{
    // Each oddity removes something different. Volume 4, whose detail answers 400, is missing from
    // the collection and from performance. Volumes 2 and 3 stay in the collection, but only 3 gets
    // a performance file. The xenv, whose performance answers 400, still gets a file, though one
    // without data.
    ArrayPeer peer("strelvo_array.py",
                   "{" + Window + R"(, "clusters": ["c1", "c2"], "counts": {"volumes": 4, "initiator-groups": 1},
                         "naa_empty": [2], "no_naa": [3], "detail_status": {"volumes/4": 400},
                         "perf_status": {"XEnv/1": 400}})");
    StrelvoTarget& target = Start(peer);
    ASSERT_EQ(Run(), 0) << peer.ErrorOutput();
    EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
    EXPECT_TRUE(LogHolds("[INFO ] Ignoring events"));
    EXPECT_TRUE(LogHolds("[INFO ] Ignoring snapshots"));
    EXPECT_FALSE(target.IsPre42());

    // The types in order: the TDV, the clusters, the rest as offered.
    std::vector<std::string> lists;
    // Picks out the list requests by counting slashes: "/api/json/v2/types/volumes" has five, the
    // types request four and "/api/json/v2/types/volumes/1" six. Performance requests have five as
    // well, so they are excluded by name.
    for (std::string const& path : peer.Targets())
        if (std::count(path.begin(), path.end(), '/') == 5 && path.find("performance") == std::string::npos)
            lists.push_back(path.substr(path.rfind('/') + 1));
    EXPECT_EQ(peer.Targets()[0], "/api/json/v2/types");
    // The order is part of the check. Events and snapshots, logged above as ignored, must not
    // appear here, which shows that their lists were not even requested.
    EXPECT_EQ(lists, (std::vector<std::string>{"tdv", "clusters", "volumes", "initiator-groups", "targets",
                                               "xenvs", "lun-maps"}));

    // Performance: two clusters, volumes 1 and 3 (volume 2 has an empty naa-name, 3 none, 4 was
    // not found), the initiator group (cluster from sys-id), the target and the xenv.
    EXPECT_EQ(target.GetPerfObjectCount(), 7);
    // Equal to the number of objects although the xenv's request was answered with 400: that
    // answer is accepted at the first try, and a retry would raise the count.
    EXPECT_EQ(peer.CountTargets("/api/json/v2/types/performance?"), 7);

    std::vector<Entry> entries = Manifest(target);
    EXPECT_EQ(assetType, 5);
    // The collection document comes first, followed by the seven performance files. This has to be
    // an ASSERT because the entries are indexed up to 7 below.
    ASSERT_EQ(entries.size(), 8u);
    // The folder part up to and including the first '/' is taken from the entry itself, not
    // predicted. The names that follow are checked against it, so all entries must share one
    // folder.
    std::string id = entries[0].storedName.substr(0, entries[0].storedName.find('/') + 1);
    // The address as it appears in file names, with '.' written as %2e and ':' as %3a. For port
    // 8443 it would be 127%2e0%2e0%2e1%3a8443.
    std::string encoded = "127%2e0%2e0%2e1%3a" + std::to_string(peer.Port());
    EXPECT_EQ(entries[0].storedName, id + encoded + "_StrelvoCollection.json.gz");
    EXPECT_EQ(entries[0].type, 10);
    std::vector<std::string> perfNames;
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type, 22);
        // Cuts off the folder, the encoded address and the one '_' after it, leaving the part that
        // differs from file to file.
        std::string name = entries[i].storedName.substr(id.size() + encoded.size() + 1);
        // The manifest marks compressed entries with ".gz".
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
            name.resize(name.size() - 3);
        perfNames.push_back(name);
    }
    // The first number is the file's running index over all types, the second the object's
    // instance. Volume 3 gives Volume_3_3 because two clusters and volume 1 took the indexes 0 to
    // 2. The skipped volumes 2 and 4 use up no index, so the indexes run from 0 to 6 without a
    // gap.
    EXPECT_EQ(perfNames, (std::vector<std::string>{"Cluster_0_1_StrelvoPerf.json", "Cluster_1_2_StrelvoPerf.json",
                                                   "Volume_2_1_StrelvoPerf.json", "Volume_3_3_StrelvoPerf.json",
                                                   "InitiatorGroup_4_1_StrelvoPerf.json",
                                                   "Target_5_1_StrelvoPerf.json", "XEnv_6_1_StrelvoPerf.json"}));

    std::unique_ptr<Json> collection(Json::Parse(String(entries[0].bytes)).Release());
    Json* root = collection->_children.GetItem(String("StrelvoCollection"));
    ASSERT_NE(root, nullptr);
    // Compares names and order together: the facts about the run come first, then one member for
    // each type in the order in which the lists were requested.
    EXPECT_EQ(MemberNames(*root),
              (std::vector<std::string>{"Collector", "CollectorPlatform", "Host", "Domain", "os", "Timestamp",
                                        "DurationSeconds", "Version", "tdv", "clusters", "volumes",
                                        "initiator-groups", "targets", "xenvs", "lun-maps"}));
    Json* volumes = root->_children.GetItem(String("volumes"));
    // Three of the four volumes, since the one whose detail was refused is left out altogether and
    // not kept with only its name.
    ASSERT_EQ(volumes->_items.Count(), 3);
    std::vector<std::string> members = MemberNames(*volumes->_items[0]);
    // Only the tail is compared. The members before it are the array's own answer, and the target
    // appends its three after them.
    EXPECT_EQ(std::vector<std::string>(members.end() - 3, members.end()),
              (std::vector<std::string>{"TypeName", "Instance", "ClusterName"}));
    Json* group = root->_children.GetItem(String("initiator-groups"))->_items[0];
    EXPECT_EQ(Text(group->_children.GetItem(String("ClusterName"))->_stringValue), "c1");

    // A performance file: the answer, then the five members in order; a 400 gives them alone.
    std::unique_ptr<Json> perf(Json::Parse(String(entries[1].bytes)).Release());
    members = MemberNames(*perf);
    // As with the volumes, only the end is compared, because the counters the array returned stand
    // in front of these five.
    EXPECT_EQ(std::vector<std::string>(members.end() - 5, members.end()),
              (std::vector<std::string>{"HasPerfData", "TypeName", "Instance", "Index", "ClusterName"}));
    EXPECT_TRUE(perf->_children.GetItem(String("HasPerfData"))->_boolValue);
    std::unique_ptr<Json> xenv(Json::Parse(String(entries[7].bytes)).Release());
    // Here the whole list is compared, which proves that nothing of the 400 reply's body got into
    // the file.
    EXPECT_EQ(MemberNames(*xenv), (std::vector<std::string>{"HasPerfData", "TypeName", "Instance", "Index", "ClusterName"}));
    EXPECT_FALSE(xenv->_children.GetItem(String("HasPerfData"))->_boolValue);
    EXPECT_EQ(Text(xenv->_children.GetItem(String("TypeName"))->_stringValue), "XEnv");

    // The first text is Start's default password, so the check means something only because this
    // test did not pass another one.
    for (char const* secret : {"secret", "YWUkaM59x0YpbvG0"})
        EXPECT_FALSE(LogHolds(secret)) << secret;
}

TEST_F(StrelvoTest, CompressedAndPlainAnswersReadAlikeAndEmptyCountersHaveNoData)
{
    struct Row
    {
        char const* name;
        bool gzip;
        char const* plain;
    };
    for (Row const& row : {Row{"asked, compressed", true, "false"}, Row{"asked, plain", true, "true"},
                           Row{"not asked", false, "false"}}) {
        SCOPED_TRACE(row.name);
        // A new collector for every row: Run expects exactly one outcome and returns the first
        // error, so callbacks left from an earlier row would spoil both.
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("strelvo_array.py", "{" + Window + R"(, "perf_counters": "empty", "plain": )" + row.plain + "}");
        StrelvoTarget& target = Start(peer, row.gzip);
        ASSERT_EQ(Run(), 0);
        EXPECT_TRUE(peer.Problems().empty());
        std::string encoding = JsonField(peer.Requests()[0], "headers");
        // The header must be present exactly when compression was requested, so the row "not
        // asked" also fails if the target sends it regardless.
        EXPECT_EQ(encoding.find("Accept-Encoding") != std::string::npos, row.gzip);
        std::vector<Entry> entries = Manifest(target);
        ASSERT_GE(entries.size(), 2u);
        std::unique_ptr<Json> perf(Json::Parse(String(entries[1].bytes)).Release());
        // The request succeeded and the file exists, yet an empty set of counters is marked as no
        // data. The flag therefore depends on the content of the answer and not on its status
        // alone.
        EXPECT_FALSE(perf->_children.GetItem(String("HasPerfData"))->_boolValue);
    }
}

TEST_F(StrelvoTest, VerboseTracingShowsRequestsAndAnswersButNoSecret)
{
    // Set before Start, since the first request goes out as soon as the target begins and its
    // trace line is one of those looked for.
    StaticState::SetTestFlag(String("StrelvoVerbose"));
    // The refused detail is there to produce the "(ignoring)" form of the trace line, which a run
    // of successful answers alone would not show.
    ArrayPeer peer("strelvo_array.py", "{" + Window + R"(, "detail_status": {"volumes/1": 400}})");
    Start(peer);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(LogHolds("[INFO ] Issuing GET: https://" + peer.Address() + "/api/json/v2/types"));
    EXPECT_TRUE(LogHolds("[INFO ] Get response: "));
    EXPECT_TRUE(LogHolds("[INFO ] Get response (ignoring): "));
    // The header's name is searched for too, so the trace may not show that header even with its
    // value masked.
    for (char const* secret : {"secret", "YWUkaM59x0YpbvG0", "Authorization"})
        EXPECT_FALSE(LogHolds(secret)) << secret;
}

TEST_F(StrelvoTest, OlderTdvSoftwareListsTheOtherTypesPerCluster)
{
    struct Row
    {
        char const* version;
        bool pre42;
    };
    // The change comes at 4.2.0. The last row shows that a version of only two parts is not
    // treated as older: "4.1" gives false although "4.1.0" gives true.
    Row const rows[] = {{"3.2.1", true}, {"4.1.0", true}, {"4.2.0", false}, {"5.0.1", false}, {"4.1", false}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.version);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("strelvo_array.py", "{" + Window + R"(, "clusters": ["c1", "c2"], "counts": {"volumes": 2},
                                                   "sw_version": ")" + row.version + "\"}");
        StrelvoTarget& target = Start(peer);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(target.IsPre42(), row.pre42);
        // The text stops after "c" so that it counts the requests for c1 and for c2 together: two
        // lists on older software. Newer software is asked for one list without a cluster name,
        // hence 0.
        EXPECT_EQ(peer.CountTargets("/api/json/v2/types/volumes?cluster-name=c"), row.pre42 ? 2 : 0);
        // The detail request names the cluster for every version in the table. Only the list
        // requests differ between old and new.
        EXPECT_EQ(peer.CountTargets("/api/json/v2/types/volumes/1?cluster-name=c1"), 1);
        EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
    }
}

TEST_F(StrelvoTest, FailedRequestsAreRetriedEightTimesAndA400IsSkippedOnlyWhereItMayBe)
{
    struct Row
    {
        char const* name;
        std::string members;
        char const* path;
        int attempts;
        int code;
        char const* cause = "";
    };
    // The same 400 is handled in two ways. On a list it is a failure, tried eight times and then
    // fatal, because a whole type would be missing. On one object's detail or performance it costs
    // one request and the run still ends with 0. The redirect is reported with its destination but
    // not followed.
    Row const rows[] = {
        {"server error on a list", R"("list_status": {"volumes": 500})", "/api/json/v2/types/volumes", 8, Fatal + 4004,
         "it answered HTTP 500 Internal Server Error"},
        {"400 on a list", R"("list_status": {"volumes": 400})", "/api/json/v2/types/volumes", 8, Fatal + 4004,
         "it answered HTTP 400 Bad Request"},
        {"a redirect ends the run at once", R"("redirect": ["/api/json/v2/types/volumes"])",
         "/api/json/v2/types/volumes", 1, Fatal + 4004,
         "it answered HTTP 302 Found, pointing to 'https://{address}/api/json/v2/types/volumes'"},
        {"400 on a detail", R"("detail_status": {"volumes/1": 400})", "/api/json/v2/types/volumes/1", 1, 0},
        {"400 on performance", R"("perf_status": {"Volume/1": 400})", "/api/json/v2/types/performance?cluster-name=xbrick1&entity-index=1&entity=Volume", 1, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("strelvo_array.py", "{" + Window + ", " + row.members + "}");
        Start(peer);
        EXPECT_EQ(Run(), row.code);
        int attempts = 0;
        // Counts the exact path, or the path followed by something other than '/'. "/volumes?x"
        // thus counts as a try of the list, while "/volumes/1" is a different request and does
        // not.
        for (std::string const& target : peer.Targets())
            attempts += target == row.path || (target.rfind(row.path, 0) == 0 && target[std::string(row.path).size()] != '/');
        EXPECT_EQ(attempts, row.attempts);
        if (row.code != 0) {
            std::string cause = row.cause;
            if (size_t const at = cause.find("{address}"); at != std::string::npos)
                cause.replace(at, 9, peer.Address());
            EXPECT_EQ(Errors()[0].text, "The Strelvo system " + peer.Address() + " could not be read: " + cause + ".");
            // Nothing after the failed request.
            EXPECT_EQ(peer.Targets().back().rfind(row.path, 0), 0u);
        }
    }
}

// Each reply the run cannot use ends it with what was wrong with it (after "could not be read: "),
// at the first request and at a later one, compressed or not.
TEST_F(StrelvoTest, AnAnswerIsUsedOnlyWhenItParsedWholeAndHasTheRightShape)
{
    struct Row
    {
        char const* name;
        std::string members;
        std::string cause;
    };
    std::string const notTheAnswer = "its reply is JSON but not the answer asked for: it holds no ";
    std::string const notJson = "its reply is not JSON";
    // Kept apart from notJson by where reading stops. Text that ends while something is still
    // open, such as a list without its ']', was cut short. A character that cannot stand where it
    // does, such as the '}' in "[}" or an "x" after the last brace, makes the reply no JSON at
    // all.
    std::string const cutShort = "its reply was cut short: its JSON ends before the document does";
    // The rows cover the types request, which comes first, and the volumes list, which comes
    // later. In the last row 600 brackets are opened and none closed; the limit of 512 levels is
    // passed before the text runs out, so depth is the cause named and not a cut-short reply.
    Row const rows[] = {
        {"types garbage", R"("body": {"/api/json/v2/types": "<html>Service Unavailable</html>"})", notJson},
        {"types empty", R"("body": {"/api/json/v2/types": ""})", "its reply was empty"},
        {"types empty, not compressed", R"("plain": true, "body": {"/api/json/v2/types": ""})", "its reply was empty"},
        {"types truncated", R"("body": {"/api/json/v2/types": "{\"children\": [{\"name\": \"tdv\""})", cutShort},
        {"types JSON without children", R"("body": {"/api/json/v2/types": "{\"error\": \"maintenance\"}"})",
         notTheAnswer + "\"children\" list of types"},
        {"types a JSON array", R"("body": {"/api/json/v2/types": "[]"})", notTheAnswer + "JSON object"},
        {"children not an array", R"("body": {"/api/json/v2/types": "{\"children\": {}}"})",
         notTheAnswer + "\"children\" list of types"},
        {"a name not a string", R"("body": {"/api/json/v2/types": "{\"children\": [{\"name\": 1, \"href\": \"x\"}]}"})",
         notTheAnswer + "\"name\" and \"href\" texts for one of its types"},
        {"no TDV", R"("body": {"/api/json/v2/types": "{\"children\": []}"})", notTheAnswer + "\"tdv\" type"},
        {"truncated", R"("body": {"/api/json/v2/types/volumes": "{\"volumes\": [{\"href\": "})", cutShort},
        {"garbage later", R"("body": {"/api/json/v2/types/volumes": "Internal error"})", notJson},
        {"empty later", R"("body": {"/api/json/v2/types/volumes": ""})", "its reply was empty"},
        {"malformed", R"("body": {"/api/json/v2/types/volumes": "{\"volumes\": [}"})", notJson},
        {"trailing garbage", R"("body": {"/api/json/v2/types/volumes": "{\"volumes\": []} x"})", notJson},
        {"list not an array", R"("body": {"/api/json/v2/types/volumes": "{\"volumes\": {}}"})",
         notTheAnswer + "list of its volumes"},
        {"only links", R"("only_links": ["volumes"])", notTheAnswer + "list of its volumes"},
        {"an href not a string",
         R"("body": {"/api/json/v2/types/volumes": "{\"volumes\": [{\"href\": 5, \"name\": \"v\"}]}"})",
         notTheAnswer + "\"href\" and \"name\" texts for one of its volumes"},
        // Inflated as it arrives: its 64 MB of blanks cost no memory, and its stream has no end.
        {"a gzip bomb of blanks", R"("bomb": ["/api/json/v2/types/volumes"])", cutShort},
        {"a gzip bomb of items", R"("bomb": {"/api/json/v2/types/volumes": {"megabytes": 3.9, "head": "{\"volumes\": [", "unit": "{\"href\": \"h\", \"name\": \"v\"},"}})",
         "its reply's document needed more than 384 MB, the most the collector gives one reply: it was not read "
         "further"},
        {"nested too deep", R"("body": {"/api/json/v2/types": ")" + std::string(600, '[') + "\"}",
         "its reply's JSON is nested too deep: more than 512 levels"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        // The log outlives the collector, and the last check of each row reads it: without this,
        // the line logged for the bomb of items would still be there in the row after it.
        state->ClearLog();
        ArrayPeer peer("strelvo_array.py", "{" + Window + ", " + row.members + "}");
        StrelvoTarget& target = Start(peer);
        EXPECT_EQ(Run(), Fatal + 4003);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].text, "The Strelvo system " + peer.Address() + " could not be read: " + row.cause + ".");
        // A reply is never tried again: what is wrong with it is the array's answer.
        EXPECT_TRUE(Notices().empty());
        // Performance is requested after the lists, so one unusable list must stop the run before
        // any such request is sent.
        EXPECT_EQ(peer.CountTargets("/api/json/v2/types/performance"), 0);
        EXPECT_TRUE(Manifest(target).empty());
        // Compares two truth values: the line has to be logged for that one row and be absent for
        // all others, including the bomb of blanks, which stays within the budget.
        EXPECT_EQ(LogHolds("[ERROR] The reply's document needed more than "),
                  std::string(row.name) == "a gzip bomb of items");
    }
}

TEST_F(StrelvoTest, HrefsGoToTheUsersHostAndPortOverHttpsOnly)
{
    {
        // The href differs from the user's address in scheme and port but not in host. Such an
        // href is accepted, and the request is sent over HTTPS to the port the user gave.
        ArrayPeer peer("strelvo_array.py", "{" + Window + R"(, "href_base": {"volumes": "http://127.0.0.1:1"}})");
        Start(peer);
        EXPECT_EQ(Run(), 0);
        // The list and the one volume's detail, both sent here.
        EXPECT_EQ(peer.CountTargets("/api/json/v2/types/volumes"), 2);
    }
    collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
    state->ClearLog();
    ArrayPeer peer("strelvo_array.py", "{" + Window + R"(, "href_base": {"volumes": "https://127.0.0.2:PORT"}})");
    // The href names the other address on the stand-in's own port, where a listener notes any
    // connection as a problem.
    Start(peer);
    // 4003 and not 4004: no request failed, it was the reply that named an address the target will
    // not use.
    EXPECT_EQ(Run(), Fatal + 4003);
    EXPECT_TRUE(LogHolds("[ERROR] The Strelvo system named the address https://127.0.0.2:" + std::to_string(peer.Port()) +
                         "/api/json/v2/types/volumes"));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].text, "The Strelvo system " + peer.Address() + " could not be read: its reply names 'https://127.0.0.2:" +
                                    std::to_string(peer.Port()) +
                                    "/api/json/v2/types/volumes', which is on another server than the array: nothing "
                                    "was sent there.");
    // The refused href is not redirected to the user's host either, so the list is not requested
    // anywhere.
    EXPECT_EQ(peer.CountTargets("/api/json/v2/types/volumes"), 0);
    EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
}

// An IPv6 literal in brackets, with its port, reaches the array, and the hrefs it hands out in
// the same form are followed.
TEST_F(StrelvoTest, AnArrayAtAnIPv6LiteralIsReached)
{
    ArrayPeer peer("strelvo_array.py", "{" + Window + "}", nullptr, {"--host", "::1"});
    // The brackets keep the colons of the address apart from the one before the port. Everything
    // after this relies on that form, so the test stops here if it differs.
    ASSERT_EQ(peer.Address(), "[::1]:" + std::to_string(peer.Port()));
    Start(peer);
    ASSERT_EQ(Run(), 0) << peer.ErrorOutput();
    EXPECT_TRUE(peer.Problems().empty()) << peer.Problems()[0];
    EXPECT_GT(peer.CountTargets("/api/json/v2/types/volumes"), 0);
}

// An array that cannot be reached is said at the first failed try, with the cause and when it is
// tried again, and at each try after; the run fails once the tries are spent.
TEST_F(StrelvoTest, AnUnreachableArrayIsSaidAtEachFailedTryWithItsCause)
{
    std::string const address = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(address), true);
    target->SetRetryPause(std::chrono::milliseconds(5));
    collector->AddTarget(NeverNullTransfer<Target>(target));
    Credentials credentials = MakeCredentials();
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    EXPECT_EQ(Run(), Fatal + 4004);
    std::vector<Callback> const notices = Notices();
    // One fewer than the tries, because the last failure is reported as the error and not as a
    // notice that another try follows.
    ASSERT_EQ(notices.size(), static_cast<size_t>(StrelvoTarget::MaxAttempts - 1));
    for (size_t i = 0; i < notices.size(); ++i) {
        // Counts down the tries still to come: with eight tries in all, the first notice says 7
        // and the last says 1.
        std::string const left = std::to_string(StrelvoTarget::MaxAttempts - 1 - static_cast<int>(i));
        EXPECT_EQ(notices[i].text.rfind("The Strelvo system at '" + address + "' could not be reached: ", 0), 0u)
            << notices[i].text;
        EXPECT_NE(notices[i].text.find("Connection refused"), std::string::npos) << notices[i].text;
        // The text says 1 second although the pause was set to 5 milliseconds, so a shorter pause
        // is not shown as 0.
        EXPECT_NE(notices[i].text.find(". Trying again in 1 seconds (" + left + " tries left)...\n"), std::string::npos)
            << notices[i].text;
    }
    EXPECT_EQ(Errors()[0].text.rfind("The Strelvo system " + address + " could not be read: ", 0), 0u);
    EXPECT_NE(Errors()[0].text.find("Connection refused"), std::string::npos) << Errors()[0].text;
}

// A name the resolver refuses outright (no address is known for it; this one no name server is
// ever asked about, its '~' being no DNS name's) is mended by no further try: the run ends at the
// first, its cause said, and nothing says it will be tried again.
TEST_F(StrelvoTest, ANameTheResolverRefusesIsSaidOnceWithItsCauseAndNeverRetried)
{
    std::string const address = "a~b.example:8443";
    auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(address), true);
    target->SetRetryPause(std::chrono::milliseconds(5));
    collector->AddTarget(NeverNullTransfer<Target>(target));
    Credentials credentials = MakeCredentials();
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    EXPECT_EQ(Run(), Fatal + 4004);
    EXPECT_TRUE(Notices().empty());
    // Read by callback name so that the count covers every report of this kind: a second one, even
    // with the same text, would fail the test.
    std::vector<Callback> const reported = collector->Callbacks("OnCommunicationError");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text.rfind("Failed to connect to the Strelvo system: " + address +
                                         ": Unable to resolve the network address: a~b.example: Name or service not "
                                         "known",
                                     0),
              0u)
        << reported[0].text;
    // One failed lookup in the log proves that the name was not tried again silently, which the
    // missing notices alone would not show.
    EXPECT_EQ(LogCount("getaddrinfo failed to resolve"), 1);
}

// A refused certificate (self-signed, or another host's) or a refused login is mended by no
// further try: the run ends at its first failure with the refusal alone, the last code reported
// the refusal's, and no notice that the array was not reached or will be tried again.
TEST_F(StrelvoTest, ARefusedCertificateOrLoginEndsTheRunAtOnceWithTheRefusalAlone)
{
    auto const& set = TestCertificates::Shared();
    struct Row
    {
        char const* name;
        TestCertificate const* certificate;
        char const* password;
    } const rows[] = {
        {"a self-signed certificate", &set.Untrusted(), "secret"},
        {"another host's certificate", &set.OtherHost(), "secret"},
        {"a refused login", nullptr, "wrong"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        state->ClearLog();
        // No window is given, because each of these runs ends long before performance data would
        // be requested.
        ArrayPeer peer("strelvo_array.py", "{}", row.certificate);
        StrelvoTarget& target = Start(peer, true, row.password);
        EXPECT_EQ(Run(), Fatal + 4004);
        std::vector<Callback> const reported = collector->Callbacks("OnCommunicationError");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported.back().code, Fatal + 4004);
        EXPECT_TRUE(Notices().empty());
        std::string const cause =
            row.certificate != nullptr
                ? std::string("its certificate was refused: ") +
                      (row.certificate == &set.Untrusted() ? "it is self-signed, and not trusted"
                                                           : "it was issued for another address") +
                      " (SHA-256 fingerprint " + row.certificate->Sha256Fingerprint() + ")"
                : "it answered HTTP 401 Unauthorized, a refusal no retry mends";
        EXPECT_EQ(reported.back().text, "The Strelvo system " + peer.Address() + " could not be read: " + cause + ".");
        if (row.certificate != nullptr) {
            // The fingerprint is logged exactly once, which again shows a single try.
            EXPECT_EQ(LogCount(row.certificate->Sha256Fingerprint()), 1);
            // The certificate is checked during the handshake, before anything is sent, so the
            // array sees no request and no credentials. A refused login, in contrast, takes
            // exactly one request.
            EXPECT_TRUE(peer.Requests().empty());
        } else {
            EXPECT_EQ(peer.Requests().size(), 1u);
            EXPECT_TRUE(
                LogHolds("[ERROR] The Strelvo system " + peer.Address() + " refused the login of admin: status 401."));
        }
        EXPECT_TRUE(Manifest(target).empty());
    }
}

// Each failed try is said as it is made, with its cause and the tries left, and the run's end
// with the cause of the last: a status with its meaning, a close, a time-out (the wait for a
// reply cut to 3 seconds); a refused certificate or login ends the run at its first try.
TEST_F(StrelvoTest, EachFailedTryIsSaidWithItsCauseAndARefusalIsNeverRetried)
{
    auto const& set = TestCertificates::Shared();
    std::string const volumes = "/api/json/v2/types/volumes";
    // The statuses fall into two groups: 401 and 403 end the run at the first request, while 404
    // and 500 are tried eight times, as are a dropped connection and a reply that does not come.
    struct Row
    {
        char const* name;
        // Each non-empty text brings its own leading comma, so that an empty one still leaves
        // valid JSON after Window.
        std::string members;
        TestCertificate const* certificate;
        char const* password;
        // Requests to the failing path (none at all for a refused certificate).
        std::string path;
        int requests;
        std::string cause;
    } const rows[] = {
        {"401", "", nullptr, "wrong", "/api/json/v2/types", 1,
         "it answered HTTP 401 Unauthorized, a refusal no retry mends"},
        {"403", R"(, "list_status": {"volumes": 403})", nullptr, "secret", volumes, 1,
         "it answered HTTP 403 Forbidden, a refusal no retry mends"},
        {"404", R"(, "list_status": {"volumes": 404})", nullptr, "secret", volumes, 8, "it answered HTTP 404 Not Found"},
        {"500", R"(, "list_status": {"volumes": 500})", nullptr, "secret", volumes, 8,
         "it answered HTTP 500 Internal Server Error"},
        {"a refused certificate", "", &set.Untrusted(), "secret", "", 0,
         "its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint " + set.Untrusted().Sha256Fingerprint() + ")"},
        {"a close", R"(, "drop": ["/api/json/v2/types/volumes"])", nullptr, "secret", volumes, 8,
         "it closed the connection without a complete reply"},
        {"silence", R"(, "delay": {"/api/json/v2/types/volumes": 6})", nullptr, "secret", volumes, 8,
         "no reply came within 3 seconds"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        ArrayPeer peer("strelvo_array.py", "{" + Window + row.members + "}", row.certificate);
        // Set up by hand and not through Start, because the reply time-out has to be in place
        // before BeginAuthenticate. The silence row delays its reply by 6 seconds against a wait
        // of 3, so its eight tries take about 24 seconds.
        auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(peer.Address()), true);
        target->SetRetryPause(std::chrono::milliseconds(5));
        target->SetReplyTimeout(3);
        target->SetClock(Clock);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials("admin", row.password);
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_EQ(Run(), Fatal + 4004);
        // An empty path means that no request may arrive at all, so the total is compared.
        // Otherwise the path's own requests are counted; no volume's detail can add to them, since
        // the list that would name the volumes failed.
        EXPECT_EQ(row.path.empty() ? static_cast<int>(peer.Requests().size()) : peer.CountTargets(row.path),
                  row.requests);
        std::vector<Callback> const notices = Notices();
        // Guards the subtraction: with 0 requests, the unsigned result of 0 - 1 would be a huge
        // number. Eight requests give 7 notices, one or none gives 0.
        size_t const retries = row.requests > 1 ? static_cast<size_t>(row.requests - 1) : 0u;
        ASSERT_EQ(notices.size(), retries);
        // The notices must be in order: for eight tries the number left runs from 7 down to 1,
        // each with the same cause as the final error.
        for (size_t i = 0; i < notices.size(); ++i)
            EXPECT_EQ(notices[i].text, "The Strelvo system at '" + peer.Address() + "' failed: " + row.cause +
                                           ". Trying again in 1 seconds (" + std::to_string(retries - i) +
                                           " tries left)...\n");
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].text, "The Strelvo system " + peer.Address() + " could not be read: " + row.cause + ".");
    }
}

} // namespace
