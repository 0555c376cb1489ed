// The Strelvo target against a TDV whose replies carry error pages of any size or without end,
// replies in use past their bound, and the server name it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ArrayBoundsTest.h"
#include "Core/Framework/StaticState.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/Url.h"
#include "Support/PeerProcess.h"
#include "Support/PythonScript.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

namespace Qorva::Test {
namespace {

class StrelvoBoundsTest : public ArrayBoundsTest<StrelvoTarget>
{
protected:
    StrelvoTarget* NewTarget(std::string const& address) override
    {
        auto* target = new StrelvoTarget(NeverNull<TargetManager>(collector.get()), String(address), true);
        // Every try meets the same reply: the pause between them would only lengthen the run.
        target->SetRetryPause(std::chrono::milliseconds(5));
        return target;
    }
};

TEST_F(StrelvoBoundsTest, AnErrorPageOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowth(), "");
}

TEST_F(StrelvoBoundsTest, AReplyPastItsBudgetCostsNoMoreThanTheBudgetAndIsSaidAsSuch)
{
    EXPECT_EQ(PeakGrowthInBudget(StrelvoTarget::ReplyBudget), "");
    struct Row
    {
        char const* name;
        FloodServer::Reply reply;
        char const* cause;
    };
    char const* const overBudget =
        "its reply's document needed more than 384 MB, the most the collector gives one reply";
    Row const rows[] = {
        {"100 MB of small items by length", {200, int64_t(100) << 20, false, "length", "json"}, overBudget},
        // Its endless items have no root: no JSON, read no further than the trace shows.
        {"endless in chunks", {200, 0, true, "chunked", "json"}, "its reply is not JSON"},
        {"gzip inflating to 311 MB", {200, int64_t(311) << 20, false, "length", "json", "gzip"}, overBudget},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const text = ErrorAgainst(row.reply);
        EXPECT_NE(text.find(row.cause), std::string::npos) << text;
    }
}

// The peak memory python3's json.load adds reading the stand-in's list of that type and count,
// as the stand-in writes it.
int64_t PythonGrowth(std::string const& type, int count, int port, TemporaryDirectory const& folder)
{
    std::string const path = folder.File(type + ".json");
    RunPython("import json, sys\n"
              "kind, count, port, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]\n"
              "items = []\n"
              "for i in range(1, count + 1):\n"
              "    item = {'href': 'https://127.0.0.1:%d/api/json/v2/types/%s/%d' % (port, kind, i),\n"
              "            'name': '%s-%d' % (kind, i)}\n"
              "    if kind == 'volumes':\n"
              "        item['sys-name'] = 'xbrick1'\n"
              "    items.append(item)\n"
              "json.dump({kind: items, 'links': []}, open(path, 'w'))\n",
              {type, std::to_string(count), std::to_string(port), path});
    std::string const kib = RunCommandOrThrow({Python3(), SupportServerScript("json_load_growth.py"), path}, {},
                                              ReaderWait);
    return std::stoll(kib) * 1024;
}

TEST_F(StrelvoBoundsTest, AListOfAHundredThousandVolumesIsTakenWholeForNoMoreMemoryThanPythonTakes)
{
    // Strelvo answers each type's whole list at once: a hundred thousand volumes and their
    // 300,000 lun-maps, compressed as the target asks, read as the target reads a reply.
    ArrayPeer peer("strelvo_array.py", R"({"counts": {"volumes": 100000, "lun-maps": 300000}})");
    TemporaryDirectory folder("strelvo-lists");
    Credentials credentials = MakeCredentials();
    struct Row
    {
        char const* type;
        int count;
    };
    Row const rows[] = {{"volumes", 100000}, {"lun-maps", 300000}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type);
        std::string const address =
            "https://127.0.0.1:" + std::to_string(peer.Port()) + "/api/json/v2/types/" + row.type;
        Shared<Http::Session> session(new Http::Session(Url(String(address)), StaticState::GetHttp()));
        session->_useDefaultTrustStore = true;
        session->_customHeaders = String("Accept-Encoding: gzip\r\n");
        Http::JsonBodySink sink(StrelvoTarget::ReplyBudget);
        Http::WebResult result;
        result._returnAsChain = true;
        result._bodySink = &sink;
        ASSERT_TRUE(ResetPeakResident());
        int64_t const base = PeakResidentBytes();
        session->Get(result, String("application/json"), credentials);
        ASSERT_EQ(result._status, 200) << Text(HttpFailureCause(result));
        std::unique_ptr<Json> document = sink.TakeDocument();
        ASSERT_NE(document, nullptr);
        Json* list = document->_children.GetItem(String(row.type));
        ASSERT_NE(list, nullptr);
        int named = 0;
        list->_items.VisitEach([&](Json& item) {
            String name;
            named += JsonText(item, "name", name) ? 1 : 0;
            return true;
        });
        int64_t const growth = PeakResidentBytes() - base;
        EXPECT_EQ(named, row.count);
        int64_t const python = PythonGrowth(row.type, row.count, peer.Port(), folder);
        EXPECT_LE(growth, python + InUsePeakBound) << "python3 took " << python;
    }
}

TEST_F(StrelvoBoundsTest, ADocumentOfSmallValuesCostsLessThanPythonTakes)
{
    // python3 takes some 100 MB for the empty objects: the program, less than 64 MB.
    EXPECT_EQ(PeakGrowthOfSmallValues(), "");
}

TEST_F(StrelvoBoundsTest, AReplyTrickledBelowTheRateFloorIsGivenUp)
{
    EXPECT_EQ(Trickles(), "");
}

TEST_F(StrelvoBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNames(), "");
}

} // namespace
} // namespace Qorva::Test
