// One Strelvo TDV read end to end: build/bench/strelvo_collect ADDRESS USER OUTDIR
// [--retry-pause=SECONDS], the password on standard input's first line, the trace in the working
// folder. One StrelvoTarget (gzip asked for, as the run mode does) under a minimal manager; after
// completion its files go into a real manifest and each entry's file is copied to
// OUTDIR/<stored name>. Prints "name value" lines; exit 0 only on completion.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ArrayBench.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

using namespace Qorva;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: strelvo_collect ADDRESS USER OUTDIR [--retry-pause=SECONDS]\n");
        return 2;
    }
    long pauseSeconds = -1;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--retry-pause=", 0) == 0)
            pauseSeconds = std::strtol(arg.c_str() + 14, nullptr, 10);
    }
    Credentials credentials = Bench::ReadCredentials(argv[2]);
    Shared<StaticState> state = Bench::StartState("strelvo_collect", std::string());
    StopsWorkersFirst<Bench::CollectManager> manager;
    long baseRss = Bench::ResidentKilobytes();
    auto* target = new StrelvoTarget(NeverNull<TargetManager>(&manager), String(argv[1]), true);
    if (pauseSeconds >= 0)
        target->SetRetryPause(std::chrono::seconds(pauseSeconds));
    manager.AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    manager.PumpUntilDone();
    return Bench::Report(manager, *target, target->GetRequestStats(), baseRss, argv[3]);
}
