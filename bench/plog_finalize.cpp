// build/bench/plog_finalize ENTRIES OUT [KEY.pem] [--anon] [--webservice=TEXT] [--tempdir=DIR]
// Feeds a fixed synthetic session of ENTRIES entries through a real performance-log writer and
// times its build: from CompressToFile to CompressionCompleteMsg. With KEY.pem (a private key)
// its public half is the log's key (key id "bench-key") and the log is encrypted; without, the
// log is plain with its uncompressed copy. Afterwards (untimed) the document is recovered from
// the log, and in the same run `gzip -6 -c DOC | openssl enc -aes-256-cbc` (plain: `gzip -6 -c
// DOC`) does the same work with standard tools. Prints "name value" lines: entries,
// document_bytes, final, build_s, outside_s, speed (outside_s / build_s: higher is faster, the
// time ratio beside it), peak_rss_kib and
// status (the writer's); exits 0 only when the log was built and read back with its ENTRIES
// entries, and the standard tools ran. The trace goes to the working folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include "BenchKeys.h"
#include "BenchSupport.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Strings/StringCat.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "Support/InventoryBuilder.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Entries/PLogEntry.h"

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

// Entries the writer may have waiting, as a session's polls would: memory stays flat however
// long the session is.
int const Backlog = 4096;
// Added to the running time once per round over the sampled disks. It equals TicksPerPoll in
// session_poll: 120 seconds of 10000000 ticks.
uint64_t const PollTicks = 1200000000ULL;

// Machines A, A and an unnamed one with four disks each; A's fifth disk is never sampled.
std::string const Session = R"({"servers":[
  {"name":"A","protocol":"linux","operatingSystem":"Linux 6.1","disks":[
    {"name":"sda","blockSize":512,"blocks":2000000,"blocksFree":1000000,"blocksUsed":1000000},
    {"name":"sdb","blockSize":512,"blocks":2000000,"blocksFree":1000000,"blocksUsed":1000000},
    {"name":"sdc","blockSize":512,"blocks":2000000,"blocksFree":1000000,"blocksUsed":1000000},
    {"name":"sdd","blockSize":512,"blocks":2000000,"blocksFree":1000000,"blocksUsed":1000000},
    {"name":"sde","blockSize":512,"blocks":2000000,"blocksFree":1000000,"blocksUsed":1000000}]},
  {"name":"A","protocol":"linux","operatingSystem":"Linux 6.1","disks":[
    {"name":"sda","blockSize":512,"blocks":4000000,"blocksFree":1000000,"blocksUsed":3000000},
    {"name":"sdb","blockSize":512,"blocks":4000000,"blocksFree":1000000,"blocksUsed":3000000},
    {"name":"sdc","blockSize":512,"blocks":4000000,"blocksFree":1000000,"blocksUsed":3000000},
    {"name":"sdd","blockSize":512,"blocks":4000000,"blocksFree":1000000,"blocksUsed":3000000}]},
  {"name":"","protocol":"linux","operatingSystem":"Linux 6.1","disks":[
    {"name":"vda","blockSize":512,"blocks":8000000,"blocksFree":7000000,"blocksUsed":1000000},
    {"name":"vdb","blockSize":512,"blocks":8000000,"blocksFree":7000000,"blocksUsed":1000000},
    {"name":"vdc","blockSize":512,"blocks":8000000,"blocksFree":7000000,"blocksUsed":1000000},
    {"name":"vdd","blockSize":512,"blocks":8000000,"blocksFree":7000000,"blocksUsed":1000000}]}]})";
// Zero-based index into inventory->disks, so 4 is the fifth disk. Session lists 5 + 4 + 4 = 13
// disks, which leaves 12 to sample. Adding or moving disks before that one in Session means
// changing this number.
int const NeverSampledDisk = 4;

struct Options
{
    long entries = 0;
    std::string out;
    // Empty means a plain log. Every later choice between plain and encrypted tests this string
    // for emptiness.
    std::string keyPath;
    bool anonymous = false;
    std::string webService;
    std::string tempDir;
};

// Options may stand before, between or after the positional arguments, since those are collected
// apart and counted at the end. False makes main print the usage and exit with 2.
bool ParseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // rfind with position 0 matches just at the start of the argument. The substr offsets are
        // the prefix lengths: 13 for "--webservice=" and 10 for "--tempdir=". The bare "--" test
        // must stay behind the known options, or it would reject them too.
        if (arg == "--anon")
            options.anonymous = true;
        else if (arg.rfind("--webservice=", 0) == 0)
            options.webService = arg.substr(13);
        else if (arg.rfind("--tempdir=", 0) == 0)
            options.tempDir = arg.substr(10);
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2 || positional.size() > 3)
        return false;
    options.entries = std::atol(positional[0].c_str());
    options.out = positional[1];
    if (positional.size() == 3)
        options.keyPath = positional[2];
    // Zero entries are accepted: the writing loop is then skipped and the log read back must hold
    // 0 entries.
    return options.entries >= 0;
}

// One disk sample with values that vary as real ones do.
void FillSample(PLogEntry& entry, uint32_t& seed)
{
    // A linear congruential generator whose 32-bit product wraps on purpose. The low 8 bits are
    // dropped because they repeat after short cycles, and the rest gives a value from 0 up to but
    // not including range, in a million steps. From seed 12345 the next seed is 87628868; shifted
    // it is 342300, so next(5000) returns 1711.5.
    auto next = [&seed](double range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>((seed >> 8) % 1000000u) / 1000000.0 * range;
    };
    // The seed is the caller's and moves on nine times per entry, so the order of these calls
    // fixes which field gets which value. Reordering them changes the document that is compressed
    // and makes timings harder to compare.
    entry._readIOPS = next(5000);
    entry._writeIOPS = next(3000);
    entry._readBlocksPS = next(900000);
    entry._writeBlocksPS = next(700000);
    entry._readLatency = next(40);
    entry._writeLatency = next(60);
    entry._avgReadSizeBlocks = next(256);
    entry._avgWriteSizeBlocks = next(256);
    entry._avgQueueDepth = next(64);
}

// Carries no detail. RecoverDocument catches it and turns it into a size of -1.
class RecoveryError
{
};

// Reads the rest of `in` through an optional AES-256-CBC decryption and an inflater into `out`.
void Inflate(FILE* in, FILE* out, int windowBits, EVP_CIPHER_CTX* cipher)
{
    // The empty braces zero the allocator fields, which tells zlib to use its own allocator.
    // windowBits also picks the wrapper: 15 expects a zlib header, 31 (15 + 16) a gzip header.
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        throw RecoveryError();
    // The decrypted buffer is larger than the input buffer because EVP_DecryptUpdate may return up
    // to one 16-byte block more than it was given, held back from the call before.
    std::vector<unsigned char> input(65536), plain(65536 + 32), output(262144);
    int rc = Z_OK;
    for (;;)
    {
        // A count of 0 does not end the loop at once: that last round lets the cipher hand over
        // its final block, which is then inflated before the break.
        size_t count = std::fread(input.data(), 1, input.size(), in);
        int plainCount = static_cast<int>(count);
        unsigned char* data = input.data();
        if (cipher != nullptr)
        {
            if (count > 0)
            {
                // CBC decryption holds back the last full block until EVP_DecryptFinal_ex has
                // checked and removed its padding, so plainCount can differ from count. Both calls
                // overwrite it.
                if (EVP_DecryptUpdate(cipher, plain.data(), &plainCount, input.data(), static_cast<int>(count)) != 1)
                    throw RecoveryError();
            }
            else if (EVP_DecryptFinal_ex(cipher, plain.data(), &plainCount) != 1)
                throw RecoveryError();
            data = plain.data();
        }
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(plainCount);
        // One input buffer may inflate to many output buffers, so inflate runs until the input is
        // used up or the stream ends. Input behind the stream's end is still read and decrypted,
        // but not inflated.
        while (stream.avail_in > 0 && rc != Z_STREAM_END)
        {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            rc = inflate(&stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw RecoveryError();
            std::fwrite(output.data(), 1, output.size() - stream.avail_out, out);
        }
        if (count == 0)
            break;
    }
    inflateEnd(&stream);
    // Input that runs out before the stream's end marker counts as a failure, so a truncated log
    // is not taken for a shorter document.
    if (rc != Z_STREAM_END)
        throw RecoveryError();
}

// Keeps the newline, so a header line can be copied unchanged. At the end of the file it returns
// what it has, possibly an empty string. Reading through the same FILE leaves the position just
// behind the newline, where the binary data starts.
std::string ReadLine(FILE* in)
{
    std::string line;
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(in)) != EOF;)
    {
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    return line;
}

// The document of a plain log: the two header lines, then the inflated stream.
void RecoverPlain(FILE* in, FILE* out)
{
    for (int i = 0; i < 2; ++i)
        std::fputs(ReadLine(in).c_str(), out);
    Inflate(in, out, 15, nullptr);
}

// The document of an encrypted log, opened with the private key.
void RecoverEncrypted(FILE* in, FILE* out, std::string const& keyPath)
{
    // The four header lines are skipped rather than copied, unlike the two of a plain log: here
    // the document comes wholly from the encrypted stream.
    for (int i = 0; i < 4; ++i)
        ReadLine(in);
    FILE* keyFile = std::fopen(keyPath.c_str(), "r");
    EVP_PKEY* key = keyFile != nullptr ? PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
    if (keyFile != nullptr)
        std::fclose(keyFile);
    if (key == nullptr)
        throw RecoveryError();
    // The wrapped key is as long as the RSA modulus, 256 bytes for a 2048-bit key, and the 16-byte
    // IV follows it. keyLength goes in as the buffer's capacity and comes back as the real key
    // length.
    std::vector<unsigned char> wrapped(static_cast<size_t>(EVP_PKEY_get_size(key))), iv(16), aesKey(512);
    size_t keyLength = aesKey.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // The order matters: the two reads take consecutive parts of the file, and the context is
    // tested before its first use. OAEP must use SHA-1 for both digests, or unwrapping fails. The
    // result is kept in a flag so that the context and the key are freed on success and on failure
    // alike.
    bool opened = std::fread(wrapped.data(), 1, wrapped.size(), in) == wrapped.size() &&
                  std::fread(iv.data(), 1, iv.size(), in) == iv.size() && ctx != nullptr &&
                  EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
                  EVP_PKEY_decrypt(ctx, aesKey.data(), &keyLength, wrapped.data(), wrapped.size()) == 1 &&
                  keyLength == 32;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!opened)
        throw RecoveryError();
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    if (EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, aesKey.data(), iv.data()) != 1)
        throw RecoveryError();
    try
    {
        // 31 makes zlib expect a gzip wrapper, where the plain log has a zlib one.
        Inflate(in, out, 31, cipher);
    }
    catch (...)
    {
        EVP_CIPHER_CTX_free(cipher);
        throw;
    }
    EVP_CIPHER_CTX_free(cipher);
}

// The document's size in bytes, or -1 when the log cannot be read back.
long long RecoverDocument(std::string const& log, std::string const& document, std::string const& keyPath)
{
    FILE* in = std::fopen(log.c_str(), "rb");
    FILE* out = std::fopen(document.c_str(), "wb");
    long long size = -1;
    if (in != nullptr && out != nullptr)
    {
        try
        {
            if (keyPath.empty())
                RecoverPlain(in, out);
            else
                RecoverEncrypted(in, out, keyPath);
            // Set last, so an exception from either recovery leaves -1. The write position equals
            // the document's size because the file was opened empty and written from its start.
            size = std::ftell(out);
        }
        catch (RecoveryError const&)
        {
            std::fprintf(stderr, "the log %s cannot be read back\n", log.c_str());
        }
    }
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
    return size;
}

// The disk entries of a recovered document ("<entry " tags).
long CountEntries(std::string const& document)
{
    // Counts matches rather than lines, so several entries on one line are each found. The blank
    // in the pattern keeps longer tag names that begin with "entry" from matching.
    std::ifstream in(document);
    long count = 0;
    for (std::string line; std::getline(in, line);)
        for (size_t at = line.find("<entry "); at != std::string::npos; at = line.find("<entry ", at + 1))
            ++count;
    return count;
}

std::string ShellQuote(std::string const& text)
{
    // Inside single quotes the shell takes everything literally except the quote itself. Each one
    // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: plog_finalize ENTRIES OUT [KEY.pem] [--anon] [--webservice=TEXT] [--tempdir=DIR]\n");
        return 2;
    }
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("plog_finalize"), String(""), String("")));
    state->_anonymous = options.anonymous;
    if (!options.tempDir.empty())
        state->_tempDirectory.Copy(String(options.tempDir));

    // Declared outside the block below because the writer keeps a pointer to it: the key has to
    // outlive the writer.
    RsaKey key;
    if (!options.keyPath.empty() && !LoadKey(options.keyPath, key))
    {
        std::fprintf(stderr, "no RSA key in %s\n", options.keyPath.c_str());
        return 2;
    }

    int status = -1;
    std::string finalName;
    double buildSeconds = 0;
    {
        // Declared first in the block, so it is destroyed last, after the writer and the inventory
        // that work with it.
        StopsWorkersFirst<BenchManager> manager;
        NeverNull<TargetManager> owner(&manager);
        std::unique_ptr<Test::Inventory> inventory = Test::BuildInventory(Session);
        auto writer = std::make_unique<PLogWriter>();
        for (Machine* machine : inventory->machines)
            writer->AddMachine(NeverNull<Machine>(machine));
        SimpleList<Device*> sampled;
        for (int i = 0; i < inventory->disks.Count(); ++i)
        {
            writer->AddDevice(NeverNull<Device>(inventory->disks[i]));
            if (i != NeverSampledDisk)
                sampled.Add(inventory->disks[i]);
        }
        if (!options.keyPath.empty())
        {
            writer->_rsaKey = &key;
            writer->_keyId.Copy("bench-key");
        }
        if (writer->BeginSession(owner, true, CanBeNull<DateTime>()) != 0)
            return 1;

        // As the session does: one entry per disk and poll, the disk's and its machine's counts raised.
        uint32_t seed = 12345;
        uint64_t ticks = DateTime::UtcNow().GetTicks();
        for (long i = 0; i < options.entries; ++i)
        {
            // Holds back while 4096 or more posted entries are still unwritten. Pumping here,
            // rather than just sleeping, keeps the manager's messages moving in the meantime.
            while (writer->_postedEntryCount.load() - writer->_entryCount.load() >= Backlog)
                manager.WaitAndPump(1);
            // Goes round the 12 sampled disks. The time moves on at i = 0, 12, 24 and so on, so
            // the 12 entries of one poll share one time stamp.
            Device* disk = sampled[static_cast<int>(i % sampled.Count())];
            if (i % sampled.Count() == 0)
                ticks += PollTicks;
            PLogEntry entry{NeverNull<Device>(disk)};
            entry._deviceId = disk->GetId();
            entry._time.Set(ticks, false);
            FillSample(entry, seed);
            writer->WriteEntry(owner, NeverNull<PLogEntryBase>(&entry));
            ++disk->_records;
            ++disk->GetMachine()._Records;
        }
        // Waits until the last entry is written, so that the clock started below does not time
        // leftover entry writing.
        while (writer->_entryCount.load() < options.entries)
            manager.WaitAndPump(1);

        writer->_webService.Copy(String(options.webService));
        Clock::time_point start = Clock::now();
        writer->CompressToFile(owner, String(options.out), options.keyPath.empty());
        // The build finishes through a message, so this thread has to pump until the manager has
        // counted a completion.
        while (manager.completions == 0)
            manager.WaitAndPump(1000);
        buildSeconds = Seconds(start);
        // Read before the writer is destroyed. The writer then goes before the inventory, whose
        // machines and disks it was given.
        status = writer->_status;
        writer->Close(owner);
        writer.reset();
        inventory.reset();
    }

    // Works out the name the log is looked for under, since the ending follows the kind of log:
    // with a key run.qorva becomes run.zelvan, without one the reverse. Other names stay as given.
    finalName = options.out;
    std::string const plainEnd = ".qorva", encryptedEnd = ".zelvan";
    auto endsWith = [&finalName](std::string const& end) {
        // The length test comes first because the subtraction is unsigned and would wrap for a
        // name shorter than the ending.
        return finalName.size() >= end.size() && finalName.compare(finalName.size() - end.size(), end.size(), end) == 0;
    };
    if (!options.keyPath.empty() && endsWith(plainEnd))
        finalName = finalName.substr(0, finalName.size() - plainEnd.size()) + encryptedEnd;
    else if (options.keyPath.empty() && endsWith(encryptedEnd))
        finalName = finalName.substr(0, finalName.size() - encryptedEnd.size()) + plainEnd;

    std::string document = finalName + ".document.xml";
    long long documentBytes = status == 0 ? RecoverDocument(finalName, document, options.keyPath) : -1;
    double outsideSeconds = 0;
    long recovered = -1;
    bool outsideRan = false;
    if (documentBytes >= 0)
    {
        recovered = CountEntries(document);
        std::string command = "gzip -6 -c " + ShellQuote(document);
        // The output is discarded, so a fixed key and IV serve: 64 hex digits make the 32 bytes
        // AES-256 needs, 32 digits the 16-byte IV.
        if (!options.keyPath.empty())
            command += " | openssl enc -aes-256-cbc -K "
                       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f -iv "
                       "000102030405060708090a0b0c0d0e0f";
        command += " > /dev/null";
        Clock::time_point start = Clock::now();
        outsideRan = std::system(command.c_str()) == 0;
        if (!outsideRan)
            std::fprintf(stderr, "outside pipeline failed\n");
        outsideSeconds = Seconds(start);
        std::remove(document.c_str());
    }

    // The results are printed after a failed build or recovery too; document_bytes is then -1 and
    // outside_s 0.
    std::printf("entries %ld\n", options.entries);
    std::printf("document_bytes %lld\n", documentBytes);
    std::printf("final %s\n", finalName.c_str());
    std::printf("build_s %.3f\n", buildSeconds);
    std::printf("outside_s %.3f\n", outsideSeconds);
    PrintSpeedAgainst("speed", buildSeconds, outsideSeconds,
                      options.keyPath.empty() ? "gzip -6 -c DOC" : "gzip -6 -c DOC | openssl enc -aes-256-cbc");
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("status %d\n", status);
    std::fflush(stdout);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    if (documentBytes >= 0 && recovered != options.entries)
        std::fprintf(stderr, "plog_finalize: the log read back holds %ld entries of %ld\n", recovered, options.entries);
    return status == 0 && documentBytes >= 0 && recovered == options.entries && outsideRan ? 0 : 1;
}
