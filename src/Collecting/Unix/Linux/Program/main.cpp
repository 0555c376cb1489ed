// brenvale: the collector program.
#include <cerrno>
#include <cstdio>

#include "Collecting/Inventory/TavisolInventoryHelper.h"
#include "Collecting/Unix/Linux/App/ProgramEntry.h"
#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/OS/Linux/ExitKeeper.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "FileFormats/Embedded/MetaTagFactory.h"

namespace Qorva {

// The troubleshooting trace and the process-wide state; empty until main fills them.
Shared<ITrace> trace;
Shared<StaticState> staticState;

namespace {

// The run goes on without the keeper, but the user is told, once, what a kill would then leave:
// at start-up when none could be started, and later when the one started is gone.
void ReportNoExitKeeper(char const* what, String const& cause)
{
    XTrace::Error("The clean-up process {0,s}: {1,s}. Should the collector be killed (SIGKILL), its ssh logins and "
                  "hidden temporary files would stay behind.",
                  FormatArgs(String(what), cause));
    FixedString("Warning: the clean-up process {0,s}: {1,s}. Should the collector be killed (SIGKILL), its ssh "
                "logins and hidden temporary files would stay behind.\n",
                FormatArgs(String(what), cause))
        .StandardError();
}

void ReportLostExitKeeper(char const* cause)
{
    ReportNoExitKeeper("has ended", String(cause));
}

} // namespace

} // namespace Qorva

using namespace Qorva;

int main(int argc, char** argv)
{
    // Before anything else, while this is the only thread: the keeper is a copy of the process
    // as it is now.
    bool const kept = ExitKeeper::Start();
    int const keeperError = errno;
    InstallBrokenPipeHandler();
    // Answers are read from descriptor 0 without stdio; the configuration read from standard
    // input must not take more than it asks for either.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    SaveConsoleSettings(0);

    trace = Shared<ITrace>(new FileTrace(FileTraceConfig::Troubleshooting()));
    staticState = StaticState::Construct(StaticStateConfig(trace, Shared<OstivMetaTag>(),
                                                           String("Brenvale Linux Collector"), String(""), String()));
    if (!kept)
        ReportNoExitKeeper("could not be started", String(DescribeFileError(keeperError)));
    else if (!ExitKeeper::Watch(&ReportLostExitKeeper))
        XTrace::Error("The clean-up process cannot be watched (errno {0,n}): its loss would go unnoticed.",
                      FormatArgs(errno));
    RegisterMetaTagFactory(*staticState);
    // The inventory export reaches the collection layer through this seam.
    TavisolInventoryHelper::Register();
    // Unix host back-ends: register them here once they are in the build. The local host's
    // target (LocalLinux) needs no registration; without a Linux back-end it finds no disks.

    int status = innerMain(argc, argv);
    XTrace::Info("Shutting down. EC: {0}.", format_arguments(status));
    // Other holders (a worker's context, the meta tag's users) may keep the logger past the
    // reset below, so its queue is written out here, not by its destructor.
    XTrace::Flush(trace_base::StopWaitMs);

    staticState.reset();
    Context::SetStaticState(Shared<StaticState>());
    trace.reset();
    return status;
}
