// build/bench/upload_throughput META.xml FILE [SERVER.crt SERVER.key]
// Starts the upload stand-in (tests/Support/servers/upload_service.py, granting 10 MiB
// fragments) with the server certificate and key (default: server.crt and server.key beside
// META.xml, which must trust their issuer), uploads FILE as one ZELVAN entry with the real
// uploader, then in the same run posts the same bytes in the same pieces with
// `curl --data-binary` to the stand-in's discard path. Prints "name value" lines: upload_s
// (construction to outcome, the entry's hashing included), curl_s, ratio (upload_s / curl_s),
// peak_rss_kib (this process) and outcome. The trace goes to the working folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Threading/AutoResetEvent.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "WebServices/UploaderWebService.h"

extern char** environ;

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

int const ZelvanAsset = 12;
int64_t const Grant = 10485760;

class Outcome : public UploaderWebServiceCallback
{
public:
    void OnUploaderWebServiceManifestCompleted(int status) override
    {
        outcome = status;
        done.Set();
    }

    int outcome = -1;
    AutoResetEvent done;
};

// The stand-in as a child process; its first output line is its port.
struct StandIn
{
    pid_t pid = -1;
    int port = 0;

    bool Start(std::string const& certificate, std::string const& key, std::string const& scenario,
               std::string const& collectorId)
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        std::string const script = std::string(QORVA_SOURCE_DIR) + "/tests/Support/servers/upload_service.py";
        std::vector<std::string> args = {"python3", script, "--cert", certificate, "--key", key, "--scenario", scenario,
                                         "--collector-id", collectorId};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        int const failed = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed != 0) {
            close(out[0]);
            return false;
        }
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port = std::atoi(line.c_str());
        return port > 0;
    }
    ~StandIn()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The same pieces posted by curl, one request a piece, to the discard path.
double CurlSeconds(std::string const& path, int port)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(static_cast<size_t>(Grant));
    // The loopback stand-in's certificate is the benchmark's own; curl is not asked to check it.
    std::string const command = "curl -sk -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @- "
                                "https://localhost:" + std::to_string(port) + "/upload/discard";
    auto const start = Clock::now();
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        std::streamsize const count = in.gcount();
        if (count <= 0)
            break;
        FILE* curl = popen(command.c_str(), "w");
        if (curl == nullptr)
            return -1;
        fwrite(piece.data(), 1, static_cast<size_t>(count), curl);
        if (pclose(curl) != 0)
            return -1;
    }
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s META.xml FILE [SERVER.crt SERVER.key]\n", argv[0]);
        return 2;
    }
    std::string const folder = std::filesystem::absolute(argv[1]).parent_path().string();
    std::string const certificate = argc > 4 ? argv[3] : folder + "/server.crt";
    std::string const key = argc > 4 ? argv[4] : folder + "/server.key";
    std::string const scenario = std::filesystem::temp_directory_path().string() + "/upload_throughput.json";
    std::ofstream(scenario) << "{\"grant\": " << Grant << "}";

    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("Upload Throughput"), String(".40"), String("")));
    state->_metaFile = String(argv[1]);
    RegisterMetaTagFactory(*state);
    int result = 1;
    try {
        Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
        StandIn standIn;
        if (!standIn.Start(certificate, key, scenario, std::string(tag->CollectorId.GetPtr(), tag->CollectorId.GetLength()))) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
        tag->UploaderWebSeriviceUrl = String("https://localhost:" + std::to_string(standIn.port) + "/upload");
        Outcome outcome;
        double uploadSeconds = 0;
        {
            ZelvanManifest manifest;
            manifest._assetType = ZelvanAsset;
            manifest.AddManifestFile(
                ZelvanManifest::ManifestFile::Allocate(String(argv[2]), ZelvanManifest::ZelvanFileType));
            auto const start = Clock::now();
            UploaderWebService uploader(NeverNull<UploaderWebServiceCallback>(&outcome),
                                        NeverNull<ZelvanManifest>(&manifest), String("throughput"));
            outcome.done.Wait();
            uploadSeconds = Seconds(start);
        }
        double const curlSeconds = CurlSeconds(argv[2], standIn.port);
        std::printf("upload_s %.3f\n", uploadSeconds);
        std::printf("curl_s %.3f\n", curlSeconds);
        std::printf("ratio %.3f\n", curlSeconds > 0 ? uploadSeconds / curlSeconds : 0.0);
        std::printf("peak_rss_kib %ld\n", PeakRssKiB());
        std::printf("outcome %d\n", outcome.outcome);
        result = outcome.outcome == 0 && curlSeconds > 0 ? 0 : 1;
    } catch (Exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.getMessage().std_str().c_str());
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
