// The uploader against a service whose replies carry bodies it does not read, of any size or
// without end, and the server name it sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Threading/AutoResetEvent.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/FloodServer.h"
#include "Support/TestStrings.h"
#include "Support/ProbeManifest.h"
#include "Support/TestFiles.h"
#include "Support/UploadServiceStandIn.h"
#include "WebServices/UploaderWebService.h"

namespace Qorva::Test {
namespace {

class OutcomeCallback : public UploaderWebServiceCallback
{
public:
    void OnUploaderWebServiceFailed(IString const&, IString const& why, bool) override
    {
        if (cause.empty())
            cause = Text(why);
    }
    void OnUploaderWebServiceManifestCompleted(int status) override
    {
        outcome = status;
        done.Set();
    }
    int outcome = -1;
    AutoResetEvent done;
    // The first cause of a failure said.
    std::string cause;
};

class UploaderBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.MetaTag()->CollectorId = "collector-7";
        StaticState::Instance()->_soapTrace = false;
        StaticState::SetTestFlag(String("UploaderBackoffScale=0.01"));
        WriteWholeFile(files.File("data.zelvan"), std::string(5000, 'z'));
    }

    // Uploads one file to the base address; the outcome, and the first cause said.
    int Upload(std::string const& base, std::string* cause = nullptr)
    {
        state.MetaTag()->UploaderWebSeriviceUrl = base;
        ZelvanManifest manifest;
        AddProbeFiles(manifest, 12, {files.File("data.zelvan")}, true);
        OutcomeCallback callback;
        auto uploader = std::make_unique<UploaderWebService>(NeverNull<UploaderWebServiceCallback>(&callback),
                                                             NeverNull<ZelvanManifest>(&manifest), String("project"));
        EXPECT_TRUE(callback.done.WaitMs(120000));
        uploader.reset();
        if (cause != nullptr)
            *cause = callback.cause;
        return callback.outcome;
    }

    NetTest::NetState state;
    TemporaryDirectory files{"upload-bounds"};
};

TEST_F(UploaderBoundsTest, AnErrorBodyOfAnySizeCostsNoMemory)
{
    EXPECT_EQ(PeakGrowthPastBound(500, [&](FloodServer const& server) {
                  EXPECT_NE(Upload("https://localhost:" + std::to_string(server.Port()) + "/upload/"), 0);
              }),
              "");
}

TEST_F(UploaderBoundsTest, ASuccessfulReplyWhoseBodyIsNotReadCostsNoMemory)
{
    // The end of the session is answered 200 with a body the uploader never reads.
    auto peakWithEndBody = [&](long long bytes) {
        UploadStandIn service(R"({"rules": [{"op": "end", "nth": 1, "status": 200, "body_size": )" +
                              std::to_string(bytes) + "}]}");
        EXPECT_TRUE(ResetPeakResident());
        EXPECT_EQ(Upload(service.Url()), 0) << service.ErrorOutput();
        return PeakResidentBytes();
    };
    peakWithEndBody(0);
    int64_t const empty = peakWithEndBody(0);
    int64_t const large = peakWithEndBody(50LL << 20);
    EXPECT_LT(large - empty, FloodPeakBound);
}

TEST_F(UploaderBoundsTest, AReplyInUsePastItsBoundCostsNoMemoryAndIsSaidAsTooLarge)
{
    auto base = [](FloodServer const& server) { return "https://localhost:" + std::to_string(server.Port()) + "/upload/"; };
    EXPECT_EQ(PeakGrowthInUse(UploaderWebService::ReplyBound, "json", false,
                              [&](FloodServer const& server) { Upload(base(server)); }),
              "");
    for (char const* framing : {"length", "chunked"}) {
        SCOPED_TRACE(framing);
        FloodServer server({200, int64_t(100) << 20, false, framing});
        std::string cause;
        EXPECT_NE(Upload(base(server), &cause), 0);
        EXPECT_NE(cause.find("its reply was larger than 1 MB"), std::string::npos) << cause;
    }
}

TEST_F(UploaderBoundsTest, AReplyTrickledBelowTheRateFloorIsGivenUp)
{
    EXPECT_EQ(TrickleFaults([&](FloodServer const& server) {
                  std::string cause;
                  Upload("https://localhost:" + std::to_string(server.Port()) + "/upload/", &cause);
                  return cause;
              }),
              "");
}

TEST_F(UploaderBoundsTest, AHostNameIsTheServerNameAndAnAddressSendsNone)
{
    EXPECT_EQ(ServerNameFaults([&](std::string const& host, FloodServer const& server) {
                  EXPECT_NE(Upload("https://" + host + ":" + std::to_string(server.Port()) + "/upload/"), 0);
              }),
              "");
}

} // namespace
} // namespace Qorva::Test
