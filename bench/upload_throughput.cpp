// build/bench/upload_throughput [--size MIB] [--rounds N] [FILE]
// Uploads FILE (default: SIZE MiB of incompressible bytes, 1024 unless given, made for the run)
// as one ZELVAN entry with the real uploader to the loopback upload stand-in
// (tests/Support/servers/upload_service.py with the run's test certificates, granting 10 MiB
// fragments), and in the same round has one `curl` process post the same bytes in the same
// 10 MiB pieces over one kept-alive TLS connection (a config file with `next` between the
// requests, each piece streamed from a piece file) to the stand-in's discard path, which spools
// and hashes each piece as it does a fragment. Each side of a round gets a fresh stand-in; the
// rounds alternate which side goes first.
// Prints "name value" lines per round and the medians: the upload's time runs from construction
// to outcome (the entry's hashing included), curl's from its start to its exit (its handshake
// included); the speed is curl's time over the upload's, higher is faster. The upload's peak
// memory growth is the rise of this process's high-water mark during an upload (reset before
// each). The trace goes to the working folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TestMetaTag.h"
#include "WebServices/UploaderWebService.h"

extern char** environ;

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

int const ZelvanAsset = 12;
int64_t const Grant = 10485760;
char const* const CollectorId = "bench-collector";
// The bound the upload's buffering is held to, whatever the file's size.
long const PeakGrowthBoundKiB = 32 * 1024;

struct Options
{
    long sizeMiB = 1024;
    int rounds = 5;
    std::string file;
};

class Outcome : public UploaderWebServiceCallback
{
public:
    void OnUploaderWebServiceProgress(int64_t sent, int64_t total) override
    {
        (void)sent;
        (void)total;
        accepted.push_back(Clock::now());
    }
    void OnUploaderWebServiceManifestCompleted(int status) override
    {
        outcome = status;
        done.Set();
    }

    int outcome = -1;
    AutoResetEvent done;
    // When each fragment was accepted.
    std::vector<Clock::time_point> accepted;
};

long StatusKiB(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t const length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

// The high-water mark starts again from the current resident set (Linux's clear_refs 5).
bool ResetPeakRss()
{
    int const fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    bool const reset = write(fd, "5", 1) == 1;
    close(fd);
    return reset;
}

// Bytes no compressor shrinks, so the stand-in's spool and both senders see the real size.
void MakeFile(std::string const& path, long sizeMiB)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(131072);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < sizeMiB; ++i) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// The file cut into grant-sized piece files for curl, copied inside the kernel.
std::vector<std::string> CutPieces(std::string const& file, Test::TemporaryDirectory const& folder)
{
    int const in = open(file.c_str(), O_RDONLY);
    if (in < 0)
        throw std::runtime_error("cannot open " + file);
    std::vector<std::string> pieces;
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "piece-%05zu", pieces.size());
        std::string const path = folder.File(name);
        int const out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int64_t copied = 0;
        while (out >= 0 && copied < Grant) {
            ssize_t const count = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(Grant - copied), 0);
            if (count <= 0)
                break;
            copied += count;
        }
        if (out >= 0)
            close(out);
        if (copied == 0) {
            unlink(path.c_str());
            break;
        }
        pieces.push_back(path);
    }
    close(in);
    return pieces;
}

// One operation a piece, as a user who knows curl posts large files: streamed from the file
// (`--upload-file` with POST; `--data-binary @FILE` holds and copies the whole body in memory and
// costs curl about ten times the CPU), no "Expect: 100-continue" round trip, the server checked
// against the test CA, each reply's code and new connections written out.
std::string CurlConfig(std::vector<std::string> const& pieces, int port, std::string const& caPath)
{
    std::ostringstream config;
    config << "silent\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            config << "next\n";
        config << "url = \"https://localhost:" << port << "/upload/discard?Sequence=" << i << "\"\n"
               << "http1.1\n"
               << "cacert = \"" << caPath << "\"\n"
               << "request = \"POST\"\n"
               << "header = \"Content-Type: application/octet-stream\"\n"
               << "header = \"Expect:\"\n"
               << "upload-file = \"" << pieces[i] << "\"\n"
               << "output = \"/dev/null\"\n"
               << "write-out = \"%{http_code} %{num_connects}\\n\"\n";
    }
    return config.str();
}

struct CurlRun
{
    double seconds = -1;
    int accepted = 0;
    int connections = 0;
};

CurlRun RunCurl(std::string const& configPath, size_t pieces)
{
    CurlRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    std::vector<std::string> args = {"curl", "--config", configPath};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    auto const start = Clock::now();
    int const failed = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[4096];
    ssize_t count;
    while (failed == 0 && (count = read(out[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(count));
    close(out[0]);
    int status = -1;
    if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    double const seconds = Seconds(start);
    std::istringstream lines(text);
    int code = 0;
    int connects = 0;
    while (lines >> code >> connects) {
        run.accepted += code == 200 ? 1 : 0;
        run.connections += connects;
    }
    if (static_cast<size_t>(run.accepted) == pieces)
        run.seconds = seconds;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t const middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct UploadRun
{
    double seconds = -1;
    // Up to the first fragment on the wire (hashing, negotiation, session, prepare): the first
    // acceptance less a fragment's median time.
    double setupSeconds = -1;
    int outcome = -1;
    long peakGrowthKiB = -1;
};

UploadRun RunUpload(std::string const& file, int port)
{
    UploadRun run;
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    tag->UploaderWebSeriviceUrl = String("https://localhost:" + std::to_string(port) + "/upload");
    Outcome outcome;
    ZelvanManifest manifest;
    manifest._assetType = ZelvanAsset;
    manifest.AddManifestFile(ZelvanManifest::ManifestFile::Allocate(String(file), ZelvanManifest::ZelvanFileType));
    // Memory an earlier round freed is handed back first, so that reusing it counts as growth.
    malloc_trim(0);
    bool const reset = ResetPeakRss();
    long const before = StatusKiB("VmRSS:");
    auto const start = Clock::now();
    {
        UploaderWebService uploader(NeverNull<UploaderWebServiceCallback>(&outcome),
                                    NeverNull<ZelvanManifest>(&manifest), String("throughput"));
        outcome.done.Wait();
        run.seconds = Seconds(start);
    }
    if (reset)
        run.peakGrowthKiB = PeakRssKiB() - before;
    run.outcome = outcome.outcome;
    if (outcome.accepted.size() > 1) {
        std::vector<double> fragments;
        for (size_t i = 1; i < outcome.accepted.size(); ++i)
            fragments.push_back(std::chrono::duration<double>(outcome.accepted[i] - outcome.accepted[i - 1]).count());
        run.setupSeconds =
            std::chrono::duration<double>(outcome.accepted.front() - start).count() - Median(fragments);
    }
    return run;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--size" && i + 1 < argc)
            options.sizeMiB = std::atol(argv[++i]);
        else if (option == "--rounds" && i + 1 < argc)
            options.rounds = std::atoi(argv[++i]);
        else if (option.compare(0, 2, "--") != 0 && options.file.empty())
            options.file = option;
        else
            return false;
    }
    return options.sizeMiB > 0 && options.rounds > 0;
}

int Run(Options const& options)
{
    Test::TemporaryDirectory folder("upload-throughput");
    std::string file = options.file;
    if (file.empty()) {
        file = folder.File("upload.bin");
        MakeFile(file, options.sizeMiB);
    }
    std::vector<std::string> const pieces = CutPieces(file, folder);
    std::string const scenario = folder.File("scenario.json");
    Test::WriteWholeFile(scenario, "{\"grant\": " + std::to_string(Grant) + "}");
    Test::TestCertificates const& certificates = Test::TestCertificates::Shared();

    std::vector<double> uploads;
    std::vector<double> curls;
    long peakGrowth = 0;
    bool ok = true;
    std::string const config = folder.File("curl.config");
    // Each side gets a stand-in of its own, started before its clock: both meet a service that
    // has not yet grown its memory or spool; none of the other side's dirty pages wait for the
    // disk (the file and pieces just written, the other side's spool), so neither pays for the
    // other's writeback; the alternating order evens out the rest.
    auto startStandIn = [&] {
        sync();
        return Test::PeerProcess::Python("upload_service.py",
                                         {"--cert", certificates.Server().certificatePath, "--key",
                                          certificates.Server().keyPath, "--scenario", scenario, "--collector-id",
                                          CollectorId});
    };
    std::string failures;
    for (int round = 0; round < options.rounds && ok; ++round) {
        UploadRun upload;
        CurlRun curl;
        auto uploadSide = [&] {
            Test::PeerProcess standIn = startStandIn();
            upload = RunUpload(file, standIn.Port());
            failures += standIn.ErrorOutput();
        };
        auto curlSide = [&] {
            Test::PeerProcess standIn = startStandIn();
            Test::WriteWholeFile(config, CurlConfig(pieces, standIn.Port(), certificates.Ca().certificatePath));
            curl = RunCurl(config, pieces.size());
            failures += standIn.ErrorOutput();
        };
        if (round % 2 == 0) {
            uploadSide();
            curlSide();
        } else {
            curlSide();
            uploadSide();
        }
        std::printf("round %d upload_s %.3f (setup %.3f) curl_s %.3f upload_peak_growth_kib %ld curl_connections %d "
                    "outcome %d\n",
                    round + 1, upload.seconds, upload.setupSeconds, curl.seconds, upload.peakGrowthKiB,
                    curl.connections, upload.outcome);
        std::fflush(stdout);
        ok = upload.outcome == 0 && curl.seconds > 0;
        if (!ok)
            std::fprintf(stderr, "round %d failed; the stand-ins said: %s\n", round + 1, failures.c_str());
        failures.clear();
        uploads.push_back(upload.seconds);
        curls.push_back(curl.seconds);
        peakGrowth = std::max(peakGrowth, upload.peakGrowthKiB);
    }
    if (!ok)
        return 1;
    double const upload = Median(uploads);
    double const curl = Median(curls);
    struct stat info{};
    stat(file.c_str(), &info);
    std::printf("file_mib %.1f\n", static_cast<double>(info.st_size) / 1048576.0);
    std::printf("pieces %zu\n", pieces.size());
    std::printf("rounds %d\n", options.rounds);
    std::printf("upload_s_median %.3f\n", upload);
    std::printf("curl_s_median %.3f\n", curl);
    std::printf("speed %.2fx `curl` (one process, kept-alive), time ratio %.2f\n", curl / upload, upload / curl);
    std::printf("upload_peak_growth_kib %ld (bound %ld)\n", peakGrowth, PeakGrowthBoundKiB);
    return peakGrowth >= 0 && peakGrowth < PeakGrowthBoundKiB ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--size MIB] [--rounds N] [FILE]\n", argv[0]);
        return 2;
    }
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<OstivMetaTag> metaTag(new OstivMetaTag());
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, metaTag, String("Upload Throughput"), String(".40"), String("")));
    int result = 1;
    try {
        metaTag->CollectorId = CollectorId;
        Test::LoadLoopbackCertificates(*metaTag);
        result = Run(options);
    } catch (Exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.getMessage().std_str().c_str());
    } catch (std::exception const& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return result;
}
