// The interactive discovery in-process, with the test targets through the real manager.
#include <string>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"
#include "Support/TestTargets.h"

namespace Qorva::Test {
namespace {

// A remote host reports its own name, and the first disk taken names the output file after it:
// whatever the host says, the file stays in the working directory.
TEST(InteractiveDiscovery, AnOutputNameFromAHostsNameStaysInTheWorkingDirectory)
{
    // A tag without the output files' key: plain output files.
    ScopedStaticState state(LogLevelDebug, Shared<OstivMetaTag>(new OstivMetaTag()));
    struct Case
    {
        std::string host;
        std::string output;
    } const cases[] = {
        {"db1", "db1.qorva"},
        {"../x", ".._x.qorva"},
        {"/etc/cron.d/job", "_etc_cron.d_job.qorva"},
        {"a//b/", "a__b_.qorva"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.host);
        qorva app;
        app.SetRunFlag(qorva::FlagYesToAll, true);
        auto* target = new TestTarget(app.GetThis(), c.host);
        app.AddTarget(NeverNullTransfer<Target>(target));
        Device& disk = target->AddDevice(target->AddMachine("m"), "sda");
        app.ProcessNewDevice(disk);
        EXPECT_EQ(Text(app._outputName), c.output);
    }
}

} // namespace
} // namespace Qorva::Test
