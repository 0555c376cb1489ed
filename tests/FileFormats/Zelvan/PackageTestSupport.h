// What the package suites share: keys made per run, the outside reader of package files,
// a shared state with a chosen logger and meta tag, and a progress sink that records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Core/Crypto/RsaKey.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "FileFormats/Zelvan/ZelvanProgress.h"
#include "Support/CapturingTrace.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

// RSA key pairs made with the openssl command for the whole test program; none is kept in the tree.
class PackageKeys
{
public:
    static PackageKeys& Get();

    struct Pair
    {
        std::string privatePath;
        std::string publicPem;
    };
    // Each size is made on its first use: 2048 and 4096 bits wrap a key, 512 bits is too short.
    Pair const& Bits(int bits);

private:
    PackageKeys() = default;
    TemporaryDirectory _dir{"package-keys"};
    std::map<int, Pair> _pairs;
};

// Loads the public half as the meta tag carries it: one line of Base64 of the PEM text.
void LoadPublicKey(RsaKey& key, std::string const& publicPem);

// The summary lines of the outside reader ("name=value"); throws with its reason when the
// package breaks a rule. The private key is needed for the encrypted layout.
using PackageSummary = std::map<std::string, std::string>;
PackageSummary ReadPackage(std::string const& path, std::string const& privateKeyPath = "");
// The reader's outcome without throwing.
CommandResult TryReadPackage(std::string const& path, std::string const& privateKeyPath = "");

std::string Sha256Hex(std::string const& bytes);
// Digests and gzip as an outside reader computes them (Python's standard library).
std::string Sha256Base64(std::string const& bytes);
std::string HmacSha256Base64(std::string const& key, std::string const& bytes);
std::string Gunzip(std::string const& bytes);
std::string Hex(std::string const& bytes);

// A shared state whose temporary files go to `tempDirectory`, with the given logger and meta
// tag (may be empty); taken away again with the object.
class PackageState
{
public:
    PackageState(Shared<ITrace> const& logger, Shared<OstivMetaTag> const& metaTag, std::string const& tempDirectory);
    ~PackageState();

private:
    Shared<StaticState> _state;
};

// Records what the writer reports; can ask a writer to cancel at a chosen report.
class RecordingProgress : public ZelvanProgress
{
public:
    void OnZelvanFileToProgress(int64_t done, int64_t total) override { Record(_fileReports, done, total); }
    void OnZelvanProgress(int64_t done, int64_t total) override { Record(_writerReports, done, total); }
    void OnZelvanFileComplete(int code) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _codes.push_back(code);
    }

    std::vector<std::pair<int64_t, int64_t>> FileReports() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _fileReports;
    }
    std::vector<std::pair<int64_t, int64_t>> WriterReports() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _writerReports;
    }
    std::vector<int> Codes() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _codes;
    }

    // Set the flag at the report whose done figure first reaches `at` (or at the first report).
    volatile bool* _cancelFlag = nullptr;
    int64_t _cancelAt = 0;

private:
    void Record(std::vector<std::pair<int64_t, int64_t>>& reports, int64_t done, int64_t total)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        reports.emplace_back(done, total);
        if (_cancelFlag != nullptr && done >= _cancelAt)
            *_cancelFlag = true;
    }

    mutable std::mutex _mutex;
    std::vector<std::pair<int64_t, int64_t>> _fileReports;
    std::vector<std::pair<int64_t, int64_t>> _writerReports;
    std::vector<int> _codes;
};

} // namespace Qorva::Test
