// build/bench/package_write DIR KEY.pem OUT
// Writes DIR's files (recursively) as one encrypted package of Helvane folder entries, keyed with
// KEY.pem's public half (KEY.pem may hold the private or the public key), and in the same run
// times `tar -cf - -C DIR . | gzip -6 | openssl enc -aes-256-cbc` into /dev/null, the same work
// done by standard tools. Both run on the processors the bench is given (run it under taskset to
// measure on so many cores). Prints "name value" lines: cores (the processors it may run on),
// helpers (the compress-ahead threads the writer runs there), bytes_in, write_s, outside_s, speed
// (outside_s / write_s: higher is faster, the time ratio beside it), peak_rss_kib (this process
// only) and code (0 when the package was written). The files are read once before timing so that
// neither side pays for a cold cache.
// The usual input is a 256 MiB mixed tree: about 160 MiB of log text in 28 files of 1 to 24 MiB
// (gzip -6 takes it to about a third), 600 small text files of 8 to 104 KiB, and 64 MiB of random
// bytes in files of 1 to 8 MiB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "BenchKeys.h"
#include "BenchSupport.h"
#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "FileFormats/Zelvan/EntryCompressAhead.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

int const HelvaneAsset = 9;

std::string ShellQuote(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> FilesBelow(std::string const& dir, uint64_t& bytes)
{
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dir))
    {
        if (!entry.is_regular_file())
            continue;
        files.push_back(entry.path().string());
        bytes += entry.file_size();
    }
    return files;
}

void ReadAll(std::vector<std::string> const& files)
{
    std::vector<char> piece(1 << 20);
    for (std::string const& path : files)
    {
        std::ifstream in(path, std::ios::binary);
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        {
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: package_write DIR KEY.pem OUT\n");
        return 2;
    }
    std::string dir = argv[1];
    Shared<ITrace> logger(new VoidTrace(LogLevelInfo, true));
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("package_write"), String(""), String("")));

    RsaKey key;
    if (!LoadKey(argv[2], key))
    {
        std::fprintf(stderr, "no RSA key in %s\n", argv[2]);
        return 2;
    }
    uint64_t bytes = 0;
    std::vector<std::string> files = FilesBelow(dir, bytes);
    ReadAll(files);

    Clock::time_point start = Clock::now();
    bool written;
    {
        ZelvanManifest manifest;
        manifest._assetType = HelvaneAsset;
        String instanceId;
        if (!ZelvanManifest::GetInstanceUniqueId(instanceId))
        {
            std::fprintf(stderr, "no instance id could be drawn\n");
            return 1;
        }
        for (std::string const& path : files)
        {
            String storedName;
            int type = ZelvanManifest::ManifestFile::GetFilenameAndType(String(path), HelvaneAsset, instanceId, storedName);
            manifest.AddManifestFile(ZelvanManifest::ManifestFile::Allocate(String(path), storedName, type));
        }
        written = manifest.WriteManifestFileData(String(argv[3]), String("bench"), key, CanBeNull<QorvaManifestProgress>(),
                                                 nullptr);
    }
    double writeSeconds = Seconds(start);

    // Key and IV of the same sizes; their values do not change the cost.
    std::string command = "tar -cf - -C " + ShellQuote(dir) +
                          " . | gzip -6 | openssl enc -aes-256-cbc -K "
                          "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f -iv "
                          "000102030405060708090a0b0c0d0e0f > /dev/null";
    start = Clock::now();
    int status = std::system(command.c_str());
    double outsideSeconds = Seconds(start);
    if (status != 0)
        std::fprintf(stderr, "outside pipeline failed (%d)\n", status);

    int const cores = EntryCompressAhead::AllowedProcessors();
    std::printf("cores %d\n", cores);
    std::printf("helpers %d\n", EntryCompressAhead::HelpersFor(cores));
    std::printf("bytes_in %llu\n", static_cast<unsigned long long>(bytes));
    std::printf("write_s %.3f\n", writeSeconds);
    std::printf("outside_s %.3f\n", outsideSeconds);
    PrintSpeedAgainst("speed", writeSeconds, outsideSeconds, "tar -cf - | gzip -6 | openssl enc -aes-256-cbc");
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("code %d\n", written ? 0 : 1);
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return written ? 0 : 1;
}
