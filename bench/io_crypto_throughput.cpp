// Encrypts and HMACs one large file (1 GiB unless a size in MiB is given) in 16,384-byte pieces
// and prints MB/s next to `openssl enc -aes-256-cbc` and `openssl dgst -sha256 -hmac` on the same
// file, with the peak resident memory, which must stay flat whatever the file size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/AesEncrypt.h"
#include "Core/Crypto/Hmac.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

// Writes two lowercase digits per byte, high half first, so byte 0x1F becomes "1f". This is the
// form in which main passes the key and IV to openssl.
std::string Hex(Buffer const& buffer)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < buffer._size; ++i) {
        out.push_back(digits[buffer._data[i] >> 4]);
        out.push_back(digits[buffer._data[i] & 15]);
    }
    return out;
}

// The wall time covers the shell and the start of the process as well as the command's own work. A
// non-zero status ends the whole program, so no speed is printed for a command that failed.
double TimeCommand(std::string const& command)
{
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = Seconds(start);
    if (status != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and so ends in the usage line.
    long mib = argc > 1 ? std::atol(argv[1]) : 1024;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: %s [size in MiB]\n", argv[0]);
        return 2;
    }
    // mkdtemp replaces the X's in place, so this has to be a writable array; afterwards it holds
    // the real directory name used in the paths below.
    char scratch[] = "/tmp/qorva-bench-io-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        std::perror("scratch directory");
        return 1;
    }
    std::string plainPath = std::string(scratch) + "/plain.bin";
    // MiB to decimal megabytes: 1024 MiB is about 1073.7 MB.
    double megabytes = static_cast<double>(mib) * 1048576.0 / 1e6;

    {
        // Gzip magic first, as the performance-log writer's plaintext has it.
        File plain;
        if (plain.CreateUnbufferedFile(String(plainPath)) != 0)
            return 1;
        Buffer block(1 << 20);
        // The unsigned product wraps at 32 bits and bits 13 to 20 of it become the byte: i = 1
        // gives 0xBB.
        for (int i = 0; i < block._size; ++i)
            block._data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        block._data[0] = 0x1F;
        block._data[1] = 0x8B;
        for (long i = 0; i < mib; ++i)
            if (plain.Write(block._data, block._size) != 0)
                return 1;
    }
    // Taken once the file is written, so the 1 MiB block already counts. A peak never falls, so
    // each later figure includes the earlier ones.
    long baseline = PeakRssKiB();

    File plain;
    plain.OpenReadOnlyUnbufferedFile(String(plainPath));
    AesEncrypt aes;
    Clock::time_point start = Clock::now();
    if (!aes.Encrypt(plain)) {
        std::fprintf(stderr, "AesEncrypt::Encrypt failed\n");
        return 1;
    }
    double aesSeconds = Seconds(start);
    long afterAes = PeakRssKiB();

    // Letters only, a to z and then a to f, because the same key goes to openssl as plain text on
    // a shell command line.
    Buffer key(32);
    for (int i = 0; i < key._size; ++i)
        key._data[i] = static_cast<unsigned char>('a' + i % 26);
    Hmac hmac(&key);
    start = Clock::now();
    if (!hmac.GenerateHmac(plain)) {
        std::fprintf(stderr, "Hmac::GenerateHmac failed\n");
        return 1;
    }
    double hmacSeconds = Seconds(start);
    long afterHmac = PeakRssKiB();

    std::string keyText(reinterpret_cast<char*>(key._data), static_cast<size_t>(key._size));
    // Uses the key and IV that aes holds from the run above, so both sides encrypt the same input
    // under the same key.
    double opensslEnc = TimeCommand("openssl enc -aes-256-cbc -K " + Hex(aes._key) + " -iv " + Hex(aes._iv) + " -in " +
                                    plainPath + " -out " + std::string(scratch) + "/openssl.enc");
    double opensslHmac = TimeCommand("openssl dgst -sha256 -hmac " + keyText + " " + plainPath + " > /dev/null");

    std::printf("file: %ld MiB in pieces of 16384 bytes\n", mib);
    std::printf("%-34s %10.1f MB/s\n", "AesEncrypt::Encrypt", megabytes / aesSeconds);
    std::printf("%-34s %10.1f MB/s\n", "openssl enc -aes-256-cbc", megabytes / opensslEnc);
    std::printf("%-34s %10.1f MB/s\n", "Hmac::GenerateHmac", megabytes / hmacSeconds);
    std::printf("%-34s %10.1f MB/s\n", "openssl dgst -sha256 -hmac", megabytes / opensslHmac);
    PrintSpeedAgainst("AesEncrypt::Encrypt speed", aesSeconds, opensslEnc, "openssl enc -aes-256-cbc");
    PrintSpeedAgainst("Hmac::GenerateHmac speed", hmacSeconds, opensslHmac, "openssl dgst -sha256 -hmac");
    std::printf("peak RSS: %ld KiB before, %ld KiB after encryption, %ld KiB after HMAC\n", baseline, afterAes,
                afterHmac);

    plain.Close();
    aes._cipherTextFile.Close();
    // rmdir removes only an empty directory, so the files go first.
    unlink(plainPath.c_str());
    unlink((std::string(scratch) + "/openssl.enc").c_str());
    rmdir(scratch);
    return 0;
}
