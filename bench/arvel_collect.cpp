// One Arvel array read end to end: build/bench/arvel_collect ADDRESS USER OUTDIR [--pre42]
// [--metafile=FILE], the password on standard input's first line, the trace in the working
// folder. One ArvelArrayTarget under a minimal manager with the default range handler; after
// completion its files go into a real manifest and each entry's file is copied to
// OUTDIR/<stored name>. Prints "name value" lines; exit 0 only on completion.
#include <cstdio>
#include <string>

#include "ArrayBench.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

using namespace Qorva;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: arvel_collect ADDRESS USER OUTDIR [--pre42] [--metafile=FILE]\n");
        return 2;
    }
    bool pre42 = false;
    std::string metafile;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pre42")
            pre42 = true;
        else if (arg.rfind("--metafile=", 0) == 0)
            metafile = arg.substr(11);
    }
    Credentials credentials = Bench::ReadCredentials(argv[2]);
    Shared<StaticState> state = Bench::StartState("arvel_collect", metafile);
    StopsWorkersFirst<Bench::CollectManager> manager;
    long baseRss = Bench::ResidentKilobytes();
    auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(&manager), String(argv[1]), pre42);
    manager.AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    manager.PumpUntilDone();
    return Bench::Report(manager, *target, target->GetRequestStats(), baseRss, argv[3]);
}
