// json_parse FILE [--write]: parses FILE the way an HTTP reply is parsed (from a chain of
// 16,384-byte buffers, released as the parser consumes them) and prints the node count, MB/s and
// peak resident memory. With --write the tree is written back to standard output with the
// system's writer and the figures go to standard error. Compare with
//   python3 -c "import json,sys,time; t=time.time(); json.load(open(sys.argv[1])); print(time.time()-t)" FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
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

long long CountNodes(Json const& root)
{
    long long count = 0;
    std::vector<Json const*> pending{&root};
    while (!pending.empty()) {
        Json const* node = pending.back();
        pending.pop_back();
        ++count;
        for (int i = 0; i < node->_children.Count(); ++i)
            pending.push_back(node->_children[i].ptr());
        for (int i = 0; i < node->_items.Count(); ++i)
            pending.push_back(node->_items[i]);
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    bool write = argc == 3 && std::strcmp(argv[2], "--write") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !write)) {
        std::fprintf(stderr, "usage: %s FILE [--write]\n", argv[0]);
        return 2;
    }
    FILE* report = write ? stderr : stdout;

    Clock::time_point start = Clock::now();
    FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    SocketBufferChain chain;
    long long documentSize = 0;
    for (;;) {
        Buffer* piece = new Buffer(PieceSize);
        size_t count = std::fread(piece->_data, 1, PieceSize, input);
        if (count == 0) {
            delete piece;
            break;
        }
        documentSize += static_cast<long long>(count);
        chain.AppendBuffer(NeverNullTransfer<SocketBuffer>(
            new SocketBuffer(NeverNullTransfer<Buffer>(piece), static_cast<int>(count), 0)));
    }
    std::fclose(input);
    double readSeconds = Seconds(start);

    Clock::time_point parseStart = Clock::now();
    std::unique_ptr<Json> root(Json::Parse(chain).Release());
    double parseSeconds = Seconds(parseStart);
    if (root->_type == Json::TypeInvalid) {
        std::fprintf(stderr, "the document did not parse\n");
        return 1;
    }

    std::fprintf(report, "document    %lld bytes\n", documentSize);
    std::fprintf(report, "nodes       %lld\n", CountNodes(*root));
    std::fprintf(report, "read        %.3f s\n", readSeconds);
    std::fprintf(report, "parse       %.3f s\n", parseSeconds);
    std::fprintf(report, "throughput  %.1f MB/s (read and parse)\n",
                 static_cast<double>(documentSize) / 1e6 / (readSeconds + parseSeconds));
    if (write) {
        Clock::time_point writeStart = Clock::now();
        IString const& text = root->ToString();
        std::fwrite(text.GetPtr(), 1, static_cast<size_t>(text.GetLength()), stdout);
        std::fflush(stdout);
        std::fprintf(report, "write       %.3f s\n", Seconds(writeStart));
    }
    Clock::time_point freeStart = Clock::now();
    root.reset();
    std::fprintf(report, "free        %.3f s\n", Seconds(freeStart));
    std::fprintf(report, "peak RSS    %ld KiB\n", PeakRssKiB());
    return 0;
}
