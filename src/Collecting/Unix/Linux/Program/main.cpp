// brenvale: the collector program.
#include <cstdio>

#include "Collecting/Inventory/TavisolInventoryHelper.h"
#include "Collecting/Unix/Linux/App/ProgramEntry.h"
#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "FileFormats/Embedded/MetaTagFactory.h"

namespace Qorva {

// The troubleshooting trace and the process-wide state; empty until main fills them.
Shared<ITrace> trace;
Shared<StaticState> staticState;

} // namespace Qorva

using namespace Qorva;

int main(int argc, char** argv)
{
    InstallBrokenPipeHandler();
    // Answers are read from descriptor 0 without stdio; the configuration read from standard
    // input must not take more than it asks for either.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    SaveConsoleSettings(0);

    trace = Shared<ITrace>(new FileTrace(FileTraceConfig::Troubleshooting()));
    staticState = StaticState::Construct(StaticStateConfig(trace, Shared<OstivMetaTag>(),
                                                           String("Brenvale Linux Collector"), String(""), String()));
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
