// qorva_uploadprobe --metafile=FILE [--settest=NAME] [--backoff-scale=F] [--zelvan] ASSET FILE...
// Uploads one manifest with the real uploader to the meta tag's upload service: entries of asset
// code ASSET built from the FILEs as qorva_packageprobe builds them. Prints a line per callback:
// "prepare D T", "error retrying=R code=C text=T", "unreachable retrying=R address=A cause=C",
// "progress S T", "outcome N"; the exit status is the outcome. The trace is written to the working folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Strings/string_span.h"
#include "Core/Threading/AutoResetEvent.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/ProbeManifest.h"
#include "WebServices/UploaderWebService.h"

using namespace Qorva;

namespace {

class PrintingCallback : public UploaderWebServiceCallback
{
public:
    void OnZelvanFileToProgress(int64_t done, int64_t total) override
    {
        Print("prepare %lld %lld\n", static_cast<long long>(done), static_cast<long long>(total));
    }
    void OnUploaderWebServiceError(IString const& text, bool retrying, int code) override
    {
        Print("error retrying=%d code=%d text=%s\n", retrying ? 1 : 0, code, string_span(text).std_str().c_str());
    }
    void OnUploaderWebServiceUnreachable(IString const& address, IString const& cause, bool retrying) override
    {
        Print("unreachable retrying=%d address=%s cause=%s\n", retrying ? 1 : 0, string_span(address).std_str().c_str(),
              string_span(cause).std_str().c_str());
    }
    void OnUploaderWebServiceFailed(IString const& address, IString const& cause, bool retrying) override
    {
        Print("failed retrying=%d address=%s cause=%s\n", retrying ? 1 : 0, string_span(address).std_str().c_str(),
              string_span(cause).std_str().c_str());
    }
    void OnUploaderWebServiceProgress(int64_t sent, int64_t total) override
    {
        Print("progress %lld %lld\n", static_cast<long long>(sent), static_cast<long long>(total));
    }
    void OnUploaderWebServiceManifestCompleted(int status) override
    {
        Print("outcome %d\n", status);
        outcome = status;
        done.Set();
    }

    int outcome = 1;
    AutoResetEvent done;

private:
    template <class... A> void Print(char const* format, A... args)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        std::printf(format, args...);
        std::fflush(stdout);
    }
    std::mutex _mutex;
};

int Usage()
{
    std::fprintf(stderr, "usage: qorva_uploadprobe --metafile=FILE [--settest=NAME] [--backoff-scale=F] [--zelvan] "
                         "ASSET FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool zelvan = false;
    std::string scale;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zelvan") == 0)
            zelvan = true;
        else if (std::strncmp(argv[i], "--backoff-scale=", 16) == 0)
            scale = argv[i] + 16;
        else if (std::strncmp(argv[i], "--", 2) == 0)
            continue; // --metafile= and --settest= are read by the shared state
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 2)
        return Usage();

    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("Upload Probe"), String(".40"), String("")));
    RegisterMetaTagFactory(*state);
    if (!scale.empty())
        StaticState::SetTestFlag(String("UploaderBackoffScale=" + scale));

    int result = 1;
    try {
        ZelvanManifest manifest;
        std::vector<std::string> files(positional.begin() + 1, positional.end());
        Test::AddProbeFiles(manifest, std::atoi(positional[0].c_str()), files, zelvan);
        PrintingCallback callback;
        UploaderWebService uploader(NeverNull<UploaderWebServiceCallback>(&callback),
                                    NeverNull<ZelvanManifest>(&manifest), String("probe"));
        callback.done.Wait();
        result = callback.outcome;
    } catch (Exception const& error) {
        std::printf("exception %s\n", error.getMessage().std_str().c_str());
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
