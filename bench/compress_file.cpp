// compress_file IN OUT: gzips IN into OUT through the package writer's gzip-with-HMAC path
// (a fixed benchmark key), then prints the integrity text, MB/s of input and the peak resident
// memory, which must stay flat whatever the input size. Compare with
//   time (gzip -6 -c IN | tee OUT.ref | openssl dgst -sha256 -hmac KEY)
// for speed and with the size of OUT.ref for the compression ratio.
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "Core/Buffers/Buffer.h"
#include "Core/Compression/Gzip.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

// Not a secret: the benchmark's output is compared with the openssl command's.
char const BenchmarkKey[] = "qorva-benchmark-hmac-key";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    File source;
    if (source.OpenReadOnlyUnbufferedFile(String(argv[1])) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    File target;
    if (target.CreateUnbufferedFile(String(argv[2])) != 0) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    int64_t inputSize = source.GetFileSize();
    Buffer key;
    key.Copy(BenchmarkKey, static_cast<int>(sizeof BenchmarkKey - 1));
    int64_t compressedSize = 0;
    String integrity;

    Clock::time_point start = Clock::now();
    bool ok = Gzip::CompressHmacOrHash(NeverNull<File>(&source), NeverNull<File>(&target), compressedSize,
                                       CanBeNull<Gzip::Progress>(), CanBeNull<Buffer>(&key), integrity, nullptr);
    target.Close();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "compression failed\n");
        return 1;
    }
    std::printf("integrity   %s\n", integrity.GetPtr());
    std::printf("key         %s (openssl dgst -sha256 -hmac %s -binary OUT | base64 gives the same)\n", BenchmarkKey,
                BenchmarkKey);
    std::printf("input       %lld bytes\n", static_cast<long long>(inputSize));
    std::printf("output      %lld bytes (%.2f%%)\n", static_cast<long long>(compressedSize),
                inputSize > 0 ? 100.0 * static_cast<double>(compressedSize) / static_cast<double>(inputSize) : 0.0);
    std::printf("time        %.3f s\n", seconds);
    std::printf("throughput  %.1f MB/s\n", seconds > 0 ? static_cast<double>(inputSize) / 1e6 / seconds : 0.0);
    std::printf("peak RSS    %ld KiB\n", PeakRssKiB());
    return 0;
}
