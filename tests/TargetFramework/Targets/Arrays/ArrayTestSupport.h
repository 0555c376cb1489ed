// What the array targets' tests share: a stand-in array (Support/ArrayPeer.h), and a
// fixture with a shared state that trusts the test CA through the default trust store
// (SSL_CERT_FILE), a meta tag whose toggles and settings a test may set, and a test collector
// that pumps until the target's one outcome.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Credentials.h"
#include "Core/Json/Json.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/ArrayPeer.h"
#include "Support/TestCertificates.h"
#include "Support/TestCollector.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Framework/Target.h"

namespace Qorva::Test {

// One entry a target added to a manifest: its stored name, file type and the bytes of its file.
struct ManifestEntry
{
    std::string storedName;
    int type;
    std::string bytes;
};

// The entries the target adds to a fresh manifest; assetType receives the manifest's.
std::vector<ManifestEntry> ManifestEntries(Target& target, int& assetType);
// The names of an object node's members, in order.
std::vector<std::string> MemberNames(Json const& node);

class ArrayTargetTest : public ::testing::Test
{
protected:
    ArrayTargetTest();
    ~ArrayTargetTest() override;

    // The credentials the stand-ins expect unless a scenario says otherwise.
    Credentials MakeCredentials(std::string const& user = "admin", std::string const& password = "secret") const;
    // Pumps until the target reported completion or an error; false at the deadline.
    bool WaitForOutcome(std::chrono::milliseconds deadline = std::chrono::seconds(240));
    // Pumps a little longer and counts the outcomes: a run ends in exactly one.
    int OutcomeCount();
    // The errors the target reported.
    std::vector<Callback> Errors() const;
    // The notices: an array not reached on a try that is repeated, a login redirected.
    std::vector<Callback> Notices() const;
    int Completions() const { return collector->Count("OnAutheticationComplete"); }
    // The log lines ("[INFO ] ...") that contain the text.
    std::vector<std::string> LogLines(std::string const& part) const;
    int LogCount(std::string const& part) const { return static_cast<int>(LogLines(part).size()); }
    bool LogHolds(std::string const& part) const { return LogCount(part) > 0; }
    Shared<OstivMetaTag> const& MetaTag() const { return state->MetaTag(); }

    std::unique_ptr<NetTest::NetState> state;
    std::unique_ptr<TestCollector> collector;
};

} // namespace Qorva::Test
