// One Arvel array read end to end: build/bench/arvel_collect ADDRESS USER OUTDIR [--pre42]
// [--metafile=FILE], the password on standard input's first line, the trace in the working
// folder. One ArvelArrayTarget under a minimal manager with the default range handler; after
// completion its files go into a real manifest and each entry's file is copied to
// OUTDIR/<stored name>. Prints "name value" lines; exit 0 only on completion.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "BenchSupport.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/Secret.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetBench.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

using namespace Qorva;

namespace {

class CollectManager : public Bench::BenchManager
{
public:
    void OnCommunicationError(NeverNull<CommunicationError> const& message) override
    {
        code = message->_code;
        done = true;
    }
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override
    {
        completed = true;
        done = true;
    }

    bool done = false;
    bool completed = false;
    int code = 0;
};

} // namespace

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
    std::string password;
    std::getline(std::cin, password);

    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<OstivMetaTag> metaTag = metafile.empty() ? Shared<OstivMetaTag>(new OstivMetaTag())
                                                    : OstivMetaTag::MakeFromMetaFile(String(metafile));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, metaTag, String("arvel_collect"), String("1.0"), String("")));

    int exitCode = 1;
    {
        CollectManager manager;
        long baseRss = Bench::ResidentKilobytes();
        auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(&manager), String(argv[1]), pre42);
        manager.AddTarget(NeverNullTransfer<Target>(target));
        Secret secret;
        secret.SetFromPlainText(String(password));
        Credentials credentials(String(argv[2]), secret);
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        while (!manager.done)
            manager.WaitAndPump(1000);

        std::printf("result %s\n", manager.completed ? "complete" : "error");
        std::printf("code %x\n", static_cast<unsigned>(manager.code));
        ArvelArrayTarget::RequestStats const& stats = target->GetRequestStats();
        std::printf("requests %d\n", stats.requests);
        std::printf("reply_bytes %lld\n", static_cast<long long>(stats.replyBytes));
        std::printf("largest_reply_bytes %lld\n", static_cast<long long>(stats.largestReplyBytes));
        std::printf("base_rss_kib %ld\n", baseRss);
        if (manager.completed) {
            ZelvanManifest manifest;
            target->AddZelvanManifestFiles(NeverNull<ZelvanManifest>(&manifest));
            std::printf("asset_type %d\n", manifest._assetType);
            for (ZelvanManifest::ManifestFile* file : manifest._files) {
                std::string name(file->_storedName.GetPtr());
                std::filesystem::path out = std::filesystem::path(argv[3]) / name;
                std::filesystem::create_directories(out.parent_path());
                std::filesystem::copy_file(file->_openFile->GetName().GetPtr(), out,
                                           std::filesystem::copy_options::overwrite_existing);
                std::printf("entry %s %d %lld\n", name.c_str(), file->_fileType,
                            static_cast<long long>(std::filesystem::file_size(out)));
            }
            exitCode = 0;
        }
        std::printf("peak_rss_kib %ld\n", Bench::PeakRssKiB());
    }
    return exitCode;
}
