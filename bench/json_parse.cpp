// json_parse [--mb N] [--runs N] [--write] [FILE...]: parses each FILE the way an HTTP reply is
// parsed (from a chain of 16,384-byte buffers, released as the parser consumes them) and, in the
// same run, has python3 read the same file, then prints both parse times (the fastest of N runs,
// 5 by default), their ratio and the peak resident memory growth of each. Without files it
// writes two documents of N MB (47 by default) to a temporary directory, removed afterwards: an
// inventory-like reply (objects of names, serials, sizes, flags, a nested object and a short
// list) and an array of small numbers.
// With --write the first document is written back to standard output with the system's writer.
//
// Each parse runs in a child process of its own, so that each peak is that parse's alone:
// growth is the peak resident set less the resident set before the file was read.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Json/Json.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

int const PieceSize = 16384;

// Python's side: "memory" loads the file as a reply reader would (json.load); "speed" reads
// the text first and times json.loads alone.
char const* const PythonScript = R"(
import json, sys, time
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key + ':'):
            return int(line.split()[1])
path, mode = sys.argv[1], sys.argv[2]
if mode == 'memory':
    base = status('VmRSS')
    with open(path) as f:
        doc = json.load(f)
    print(status('VmHWM') - base)
else:
    with open(path) as f:
        text = f.read()
    start = time.perf_counter()
    doc = json.loads(text)
    print(time.perf_counter() - start)
)";

long StatusKiB(char const* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t const length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// A small deterministic generator: the same documents on every run.
struct Numbers
{
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    unsigned Below(unsigned bound) { return static_cast<unsigned>(Next() % bound); }
};

std::string InventoryObject(Numbers& random, long index)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"id\":\"vol-%08ld\",\"name\":\"volume %ld of pool %u\",\"serialNumber\":\"SN%010llu\","
                  "\"wwn\":\"600a0b80%024llx\",\"sizeBytes\":%llu,\"usedBytes\":%llu,\"raidLevel\":%u,"
                  "\"online\":%s,\"thin\":%s,\"description\":null,\"latencyMs\":%u.%02u,"
                  "\"pool\":{\"id\":%u,\"name\":\"pool-%u\",\"tier\":\"ssd\"},"
                  "\"hosts\":[\"host-%u\",\"host-%u\"],\"ports\":[%u,%u,%u]}",
                  index, index, random.Below(64), static_cast<unsigned long long>(random.Next() % 10000000000ULL),
                  static_cast<unsigned long long>(random.Next()), static_cast<unsigned long long>(random.Next() >> 20),
                  static_cast<unsigned long long>(random.Next() >> 24), random.Below(7), random.Below(2) ? "true" : "false",
                  random.Below(2) ? "true" : "false", random.Below(50), random.Below(100), random.Below(64),
                  random.Below(64), random.Below(500), random.Below(500), random.Below(16), random.Below(16),
                  random.Below(16));
    return text;
}

bool WriteDocument(std::string const& path, long bytes, bool inventory)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    Numbers random;
    std::string text = inventory ? "{\"total\":0,\"volumes\":[" : "[";
    long written = 0;
    for (long i = 0; written + static_cast<long>(text.size()) < bytes; ++i) {
        if (i > 0)
            text += ',';
        if (inventory)
            text += InventoryObject(random, i);
        else
            text += std::to_string(random.Below(1000));
        if (text.size() > 1 << 20) {
            written += static_cast<long>(std::fwrite(text.data(), 1, text.size(), out));
            text.clear();
        }
    }
    text += inventory ? "]}" : "]";
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0;
}

// The file as an HTTP reply's buffer chain.
bool ReadChain(std::string const& path, SocketBufferChain& chain, long long& size)
{
    FILE* input = std::fopen(path.c_str(), "rb");
    if (input == nullptr)
        return false;
    size = 0;
    for (;;) {
        Buffer* piece = new Buffer(PieceSize);
        size_t count = std::fread(piece->_data, 1, PieceSize, input);
        if (count == 0) {
            delete piece;
            break;
        }
        size += static_cast<long long>(count);
        chain.AppendBuffer(NeverNullTransfer<SocketBuffer>(
            new SocketBuffer(NeverNullTransfer<Buffer>(piece), static_cast<int>(count), 0)));
    }
    std::fclose(input);
    return true;
}

struct Figures
{
    double seconds = -1;
    long growthKiB = -1;
    long long size = 0;
};

// Reads and parses the file in a child process; the child writes the document back to
// standard output when asked.
Figures ParseInChild(std::string const& path, bool write)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Figures figures;
        long base = StatusKiB("VmRSS");
        SocketBufferChain chain;
        if (ReadChain(path, chain, figures.size)) {
            Clock::time_point start = Clock::now();
            std::unique_ptr<Json> root(Json::Parse(chain).Release());
            figures.seconds = Seconds(start);
            figures.growthKiB = StatusKiB("VmHWM") - base;
            if (root->_type == Json::TypeInvalid)
                figures.seconds = -1;
            else if (write)
                root->WriteTo([](char const* text, size_t length) {
                    return std::fwrite(text, 1, length, stdout) == length;
                });
        }
        std::fflush(stdout);
        ssize_t sent = ::write(pipeEnds[1], &figures, sizeof figures);
        _exit(sent == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures figures;
    if (child < 0 || read(pipeEnds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
        figures = {};
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return figures;
}

double RunPython(std::string const& path, char const* mode)
{
    // The script and the path reach python through the environment: a path is never script text.
    std::string command = std::string("python3 -c \"$JSON_PARSE_SCRIPT\" \"$JSON_PARSE_PATH\" ") + mode;
    setenv("JSON_PARSE_SCRIPT", PythonScript, 1);
    setenv("JSON_PARSE_PATH", path.c_str(), 1);
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return -1;
    double value = -1;
    if (std::fscanf(output, "%lf", &value) != 1)
        value = -1;
    pclose(output);
    return value;
}

// The parses alternate between the two readers and the fastest of each counts, so that a
// busy machine slows both alike.
bool Compare(std::string const& path, bool write, int runs, FILE* report)
{
    Figures ours;
    double pythonSeconds = -1;
    for (int run = 0; run < runs; ++run) {
        Figures figures = ParseInChild(path, write && run == 0);
        if (figures.seconds < 0) {
            std::fprintf(stderr, "%s did not parse\n", path.c_str());
            return false;
        }
        if (run == 0 || figures.seconds < ours.seconds)
            ours = figures;
        double seconds = RunPython(path, "speed");
        if (run == 0 || (seconds >= 0 && seconds < pythonSeconds))
            pythonSeconds = seconds;
    }
    double pythonGrowth = RunPython(path, "memory");
    double megabytes = static_cast<double>(ours.size) / 1e6;
    std::fprintf(report, "document            %s (%.1f MB), fastest of %d runs each\n", path.c_str(), megabytes,
                 runs);
    std::fprintf(report, "  Json::Parse       %.3f s  %7.1f MB/s  peak RSS growth %8ld KiB\n", ours.seconds,
                 megabytes / ours.seconds, ours.growthKiB);
    std::fprintf(report, "  python3 json      %.3f s  %7.1f MB/s  peak RSS growth %8.0f KiB\n", pythonSeconds,
                 megabytes / pythonSeconds, pythonGrowth);
    std::fprintf(report, "  speed             %.2fx python3's json.loads\n", pythonSeconds / ours.seconds);
    std::fprintf(report, "  memory            %.2f of python3's json.load\n",
                 static_cast<double>(ours.growthKiB) / pythonGrowth);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool write = false;
    long megabytes = 47;
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write") == 0) {
            write = true;
        } else if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
            megabytes = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--mb N] [--runs N] [--write] [FILE...]\n", argv[0]);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    std::string directory;
    if (files.empty()) {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/json_parse.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        directory = pattern;
        files = {directory + "/inventory.json", directory + "/numbers.json"};
        if (!WriteDocument(files[0], megabytes * 1000000, true) || !WriteDocument(files[1], megabytes * 1000000, false)) {
            std::fprintf(stderr, "cannot write the documents in %s\n", directory.c_str());
            return 1;
        }
    }
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i)
        ok = Compare(files[i], write && i == 0, runs, write ? stderr : stdout) && ok;
    if (!directory.empty()) {
        for (std::string const& file : files)
            std::remove(file.c_str());
        rmdir(directory.c_str());
    }
    return ok ? 0 : 1;
}
