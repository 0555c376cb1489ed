// qorva_packageprobe [--metafile=FILE] [--zelvan] OUT ASSET FILE...
// Writes one package with the real writer: a manifest of asset code ASSET whose entries are the
// FILEs, named by the asset's rule under one instance id (with --zelvan: whole package files of
// type ZELVAN), plus the trace, which is written to the working folder. Without --metafile the
// meta tag is an invalid one. Prints "code=" and "entries=", "unreadable=" with the file that
// could not be read and why, and how the progress went: "progress=" last figure/total, its
// largest step and how often it fell. Exits 0 only for code 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Threading/AutoResetEvent.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/Zelvan.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "FileFormats/Zelvan/ZelvanProgress.h"
#include "Support/ProbeManifest.h"

using namespace Qorva;

namespace {

class CompletionSink : public ZelvanProgress
{
public:
    void OnZelvanFileComplete(int code) override
    {
        _code = code;
        _done.Set();
    }
    // On the writer's thread, as every report.
    void OnZelvanProgress(int64_t done, int64_t total) override
    {
        _falls += done < _last;
        _largestStep = std::max(_largestStep, done - _last);
        _last = done;
        _total = total;
    }

    int _code = -1;
    int64_t _last = 0;
    int64_t _total = 0;
    int64_t _largestStep = 0;
    int _falls = 0;
    AutoResetEvent _done;
};

int Usage()
{
    std::fprintf(stderr, "usage: qorva_packageprobe [--metafile=FILE] [--zelvan] OUT ASSET FILE...\n");
    return 2;
}

int WritePackage(std::string const& out, int asset, std::vector<std::string> const& files, bool zelvan)
{
    ZelvanManifest manifest;
    Test::AddProbeFiles(manifest, asset, files, zelvan);

    CompletionSink sink;
    {
        Zelvan writer;
        writer.BeginWriting(String(out), NeverNull<ZelvanProgress>(&sink), NeverNull<ZelvanManifest>(&manifest));
        sink._done.Wait();
    }
    std::printf("code=%d\nentries=%d\n", sink._code, manifest._files.Count());
    std::printf("progress=%lld/%lld\nprogress.largestStep=%lld\nprogress.falls=%d\n", static_cast<long long>(sink._last),
                static_cast<long long>(sink._total), static_cast<long long>(sink._largestStep), sink._falls);
    if (!manifest._unreadableSource.empty())
        std::printf("unreadable=%s\n", manifest._unreadableSource.c_str());
    return sink._code == ZelvanProgress::Written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool zelvan = false;
    bool metaFile = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--zelvan") == 0)
            zelvan = true;
        else if (std::strncmp(argv[i], "--metafile=", 11) == 0)
            metaFile = true; // read by the shared state from the command line
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 2)
        return Usage();

    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    // Without a meta-tag file the writer meets a tag that never loaded.
    Shared<OstivMetaTag> tag = metaFile ? Shared<OstivMetaTag>() : Shared<OstivMetaTag>(new OstivMetaTag());
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, tag, String("Package Probe"), String(".40"), String("")));
    RegisterMetaTagFactory(*state);

    int result = 1;
    try
    {
        std::vector<std::string> files(positional.begin() + 2, positional.end());
        result = WritePackage(positional[0], std::atoi(positional[1].c_str()), files, zelvan);
    }
    catch (Exception const& error)
    {
        std::printf("error=%s\n", error.getMessage().std_str().c_str());
        result = 1;
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
