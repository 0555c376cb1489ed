// build/bench/upload_throughput [--size MIB] [--rounds N] [--cores LIST] [FILE]
// Uploads FILE (default: SIZE MiB of incompressible bytes, 1024 unless given, made for the run)
// as one ZELVAN entry with the real uploader to the loopback upload stand-in
// (tests/Support/servers/upload_service.py with the run's test certificates, granting 10 MiB
// fragments), and in the same round does what the protocol asks the way a skilled user would
// with the standard tools: `openssl dgst -sha256 FILE` (the integrity value), then one `curl`
// process posting the same bytes in the same 10 MiB pieces over one kept-alive TLS connection
// (a config file with `next` between the requests, each piece streamed from a piece file) to the
// stand-in's discard path, which spools and hashes each piece as it does a fragment. Each side
// of a round gets a fresh stand-in; the rounds alternate which side goes first.
// The cores: --cores LIST (e.g. 6,7) pins the bench to them before anything starts; without it
// the bench keeps the affinity it was started with (taskset). Either way the stand-in, the
// uploader (this process) and the tools inherit it, so all three share the same cores; the
// bench prints them.
// Prints "name value" lines per round and the medians: the upload's time runs from construction
// to outcome (the entry's hashing included), the tools' from the start of `openssl` to the exit
// of `curl` (its handshake included); the speed is the tools' time over the upload's, higher is
// faster. Per round also the CPU seconds (user+system) of the uploader, of the tools and of each
// side's stand-in. The upload's peak memory growth is the rise of this process's high-water mark
// during an upload (reset before each). The trace goes to the working folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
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
    std::string cores;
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

// CPU seconds (user and system) of an rusage.
double CpuSeconds(struct rusage const& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A child's CPU seconds so far (user+system, from /proc), or -1.
double ChildCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    size_t const close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        if (number == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct ToolRun
{
    bool ok = false;
    std::string output;
    double cpuSeconds = 0;
};

// Runs a tool found on PATH to its exit and gathers its standard output; ok when it exited 0.
ToolRun RunTool(std::vector<std::string> args)
{
    ToolRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int const failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char chunk[4096];
    ssize_t count;
    while (failed == 0 && (count = read(out[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, static_cast<size_t>(count));
    close(out[0]);
    int status = -1;
    struct rusage usage{};
    if (failed != 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.cpuSeconds = CpuSeconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct ReferenceRun
{
    double seconds = -1;
    double hashSeconds = -1;
    double cpuSeconds = 0;
    int accepted = 0;
    int connections = 0;
};

// The integrity value first, as the protocol asks it before the first piece, then the pieces.
ReferenceRun RunReference(std::string const& file, std::string const& configPath, size_t pieces)
{
    ReferenceRun run;
    auto const start = Clock::now();
    ToolRun const hash = RunTool({"openssl", "dgst", "-sha256", file});
    run.hashSeconds = Seconds(start);
    // "SHA2-256(FILE)= 64 hex digits"
    if (!hash.ok || hash.output.find(")= ") == std::string::npos)
        return run;
    ToolRun const curl = RunTool({"curl", "--config", configPath});
    double const seconds = Seconds(start);
    run.cpuSeconds = hash.cpuSeconds + curl.cpuSeconds;
    if (!curl.ok)
        return run;
    std::istringstream lines(curl.output);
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
    // This process's: the uploader's threads and the socket I/O thread.
    double cpuSeconds = 0;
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
    struct rusage usageBefore{};
    getrusage(RUSAGE_SELF, &usageBefore);
    auto const start = Clock::now();
    {
        UploaderWebService uploader(NeverNull<UploaderWebServiceCallback>(&outcome),
                                    NeverNull<ZelvanManifest>(&manifest), String("throughput"));
        outcome.done.Wait();
        run.seconds = Seconds(start);
    }
    struct rusage usageAfter{};
    getrusage(RUSAGE_SELF, &usageAfter);
    run.cpuSeconds = CpuSeconds(usageAfter) - CpuSeconds(usageBefore);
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

// "6,7" or "4-7" into a CPU set; false for anything else or no cores.
bool ParseCores(std::string const& list, cpu_set_t& set)
{
    CPU_ZERO(&set);
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        char* end = nullptr;
        long const first = std::strtol(item.c_str(), &end, 10);
        long last = first;
        if (end == item.c_str())
            return false;
        if (*end == '-') {
            char const* from = end + 1;
            last = std::strtol(from, &end, 10);
            if (end == from)
                return false;
        }
        if (*end != '\0' || first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (long core = first; core <= last; ++core)
            CPU_SET(static_cast<int>(core), &set);
    }
    return CPU_COUNT(&set) > 0;
}

// The cores this process (and so every child it starts) may run on, as "6,7".
std::string AllowedCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "?";
    std::string text;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            text += (text.empty() ? "" : ",") + std::to_string(core);
    return text;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--size" && i + 1 < argc)
            options.sizeMiB = std::atol(argv[++i]);
        else if (option == "--rounds" && i + 1 < argc)
            options.rounds = std::atoi(argv[++i]);
        else if (option == "--cores" && i + 1 < argc)
            options.cores = argv[++i];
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
    std::vector<double> references;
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
        ReferenceRun reference;
        double uploadStandInCpu = -1;
        double referenceStandInCpu = -1;
        auto uploadSide = [&] {
            Test::PeerProcess standIn = startStandIn();
            double const before = ChildCpuSeconds(standIn.Pid());
            upload = RunUpload(file, standIn.Port());
            uploadStandInCpu = ChildCpuSeconds(standIn.Pid()) - before;
            failures += standIn.ErrorOutput();
        };
        auto referenceSide = [&] {
            Test::PeerProcess standIn = startStandIn();
            Test::WriteWholeFile(config, CurlConfig(pieces, standIn.Port(), certificates.Ca().certificatePath));
            double const before = ChildCpuSeconds(standIn.Pid());
            reference = RunReference(file, config, pieces.size());
            referenceStandInCpu = ChildCpuSeconds(standIn.Pid()) - before;
            failures += standIn.ErrorOutput();
        };
        if (round % 2 == 0) {
            uploadSide();
            referenceSide();
        } else {
            referenceSide();
            uploadSide();
        }
        std::printf("round %d upload_s %.3f (setup %.3f) tools_s %.3f (openssl %.3f) upload_peak_growth_kib %ld "
                    "curl_connections %d outcome %d\n",
                    round + 1, upload.seconds, upload.setupSeconds, reference.seconds, reference.hashSeconds,
                    upload.peakGrowthKiB, reference.connections, upload.outcome);
        std::printf("round %d cpu_s uploader %.3f stand-in %.3f tools %.3f stand-in %.3f\n", round + 1,
                    upload.cpuSeconds, uploadStandInCpu, reference.cpuSeconds, referenceStandInCpu);
        std::fflush(stdout);
        ok = upload.outcome == 0 && reference.seconds > 0;
        if (!ok)
            std::fprintf(stderr, "round %d failed; the stand-ins said: %s\n", round + 1, failures.c_str());
        failures.clear();
        uploads.push_back(upload.seconds);
        references.push_back(reference.seconds);
        peakGrowth = std::max(peakGrowth, upload.peakGrowthKiB);
    }
    if (!ok)
        return 1;
    double const upload = Median(uploads);
    double const reference = Median(references);
    struct stat info{};
    stat(file.c_str(), &info);
    std::printf("cores %s\n", AllowedCores().c_str());
    std::printf("file_mib %.1f\n", static_cast<double>(info.st_size) / 1048576.0);
    std::printf("pieces %zu\n", pieces.size());
    std::printf("rounds %d\n", options.rounds);
    std::printf("upload_s_median %.3f\n", upload);
    std::printf("tools_s_median %.3f\n", reference);
    std::printf("speed %.2fx `openssl dgst -sha256` then one kept-alive `curl`, time ratio %.2f\n",
                reference / upload, upload / reference);
    std::printf("upload_peak_growth_kib %ld (bound %ld)\n", peakGrowth, PeakGrowthBoundKiB);
    return peakGrowth >= 0 && peakGrowth < PeakGrowthBoundKiB ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--size MIB] [--rounds N] [--cores LIST] [FILE]\n", argv[0]);
        return 2;
    }
    if (!options.cores.empty()) {
        cpu_set_t cores;
        if (!ParseCores(options.cores, cores) || sched_setaffinity(0, sizeof cores, &cores) != 0) {
            std::fprintf(stderr, "cannot run on cores %s\n", options.cores.c_str());
            return 2;
        }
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
