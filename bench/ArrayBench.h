// What the array benchmarks share: a manager that records the one outcome and counts the
// notices, the start of the process state (trace file in the working folder, meta tag), the
// password from standard input, and the printing of the readings and the manifest entries (each
// file copied to OUTDIR).
#pragma once

#include <cstdio>
#include <filesystem>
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
#include "TargetFramework/Targets/Arrays/ArrayJson.h"

namespace Qorva::Bench {

class CollectManager : public BenchManager
{
public:
    void OnCommunicationError(NeverNull<CommunicationError> const& message) override
    {
        code = message->_code;
        done = true;
    }
    // A login redirected or a try repeated: the run goes on.
    void OnTargetNotice(NeverNull<TargetNotice> const&) override { ++notices; }
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override
    {
        completed = true;
        done = true;
    }

    void PumpUntilDone()
    {
        while (!done)
            WaitAndPump(1000);
    }

    bool done = false;
    bool completed = false;
    int code = 0;
    int notices = 0;
};

// The trace file in the working folder and the meta tag of the file, or an empty one.
inline Shared<StaticState> StartState(char const* name, std::string const& metafile)
{
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<OstivMetaTag> metaTag = metafile.empty() ? Shared<OstivMetaTag>(new OstivMetaTag())
                                                    : OstivMetaTag::MakeFromMetaFile(String(metafile));
    return StaticState::Construct(StaticStateConfig(logger, metaTag, String(name), String("1.0"), String("")));
}

// The user's credentials with the password of standard input's first line.
inline Credentials ReadCredentials(char const* user)
{
    std::string password;
    std::getline(std::cin, password);
    Secret secret;
    secret.SetFromPlainText(String(password));
    return Credentials(String(user), secret);
}

// Prints the readings and, after a completion, the manifest's entries; 0 only on completion.
inline int Report(CollectManager const& manager, Target& target, ArrayRequestStats const& stats, long baseRss,
                  char const* outDirectory)
{
    std::printf("result %s\n", manager.completed ? "complete" : "error");
    std::printf("code %x\n", static_cast<unsigned>(manager.code));
    std::printf("notices %d\n", manager.notices);
    std::printf("requests %d\n", stats.requests);
    std::printf("reply_bytes %lld\n", static_cast<long long>(stats.replyBytes));
    std::printf("largest_reply_bytes %lld\n", static_cast<long long>(stats.largestReplyBytes));
    std::printf("base_rss_kib %ld\n", baseRss);
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    if (!manager.completed)
        return 1;
    ZelvanManifest manifest;
    target.AddZelvanManifestFiles(NeverNull<ZelvanManifest>(&manifest));
    std::printf("asset_type %d\n", manifest._assetType);
    for (ZelvanManifest::ManifestFile* file : manifest._files) {
        std::string name(file->_storedName.GetPtr());
        std::filesystem::path out = std::filesystem::path(outDirectory) / name;
        std::filesystem::create_directories(out.parent_path());
        String const source = file->ContentPath();
        std::filesystem::copy_file(source.GetPtr(), out,
                                   std::filesystem::copy_options::overwrite_existing);
        std::printf("entry %s %d %lld\n", name.c_str(), file->_fileType,
                    static_cast<long long>(std::filesystem::file_size(out)));
    }
    return 0;
}

} // namespace Qorva::Bench
