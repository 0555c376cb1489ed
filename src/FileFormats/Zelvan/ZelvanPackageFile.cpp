// Writing a package file (ZelvanManifest::WriteManifestFileData): the entries are stored in a
// scratch file, the manifest JSON is gzipped, and header, manifest and data area are written in
// one pass, encrypted under a fresh AES key when a public key is given.
#include <algorithm>
#include <memory>

#include "Core/Compression/Gzip.h"
#include "Core/Crypto/AesEncrypt.h"
#include "Core/Crypto/Hash.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/RsaOaep.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Json/Json.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"
#include "FileFormats/Zelvan/EntryCompressAhead.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/QorvaManifestProgress.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "FileFormats/Zelvan/ZelvanPackageCheck.h"

namespace Qorva {

namespace {

int const FormatMinorVersion = 21;
int const EncryptedPieceSize = 16384;
int const PlainPieceSize = 1048576;
// The copy is half of the progress: a small data area goes in pieces of at most a twentieth of
// it, or its one piece would take the figure from half to whole at once.
int const MinPlainPieceSize = 16384;
int const CopyReportsAtLeast = 20;
// The header's HMAC line is reserved as "HMAC256:" and 50 blanks; the 44 Base64 characters go
// after "HMAC256: ".
int const HmacPlaceholderBlanks = 50;
int const HmacTextOffset = 9;
// The HMAC covers the manifest's length plus a fixed 272 bytes after the header: the wrapped
// key (256 bytes for a 2048-bit key) and the IV (16). Readers use the same fixed span.
int const HmacExtraBytes = 272;

class PackageWriter
{
public:
    PackageWriter(ZelvanManifest& manifest, String const& fileName, String const& keyId, RsaKey const& key,
                  CanBeNull<QorvaManifestProgress> const& progress, volatile bool* cancel)
        : _manifest(manifest), _fileName(fileName), _keyId(keyId), _key(key), _progress(progress), _cancel(cancel),
          _manifestLength(0), _sourceBytes(0), _dataAreaSize(0), _copied(0), _hmacPosition(0), _payloadStart(0),
          _outputCreated(false)
    {
    }

    bool Write();
    // A package that was not written whole must not look like one: a truncated file with a
    // valid header is indistinguishable from a finished package until someone tries to read it.
    void RemoveIncompleteOutput();

private:
    bool HasKey() const { return _key._rsa != nullptr; }
    bool Cancelled() const { return _cancel != nullptr && *_cancel; }
    // The copy's share of the progress: `count` more bytes of the data area written.
    void Report(int64_t count);
    // An entry that could not be measured or stored whole fails the package: its bytes would be
    // missing.
    void EntryFailed(ZelvanManifest::ManifestFile const& entry);

    bool StoreEntries();
    bool CompressManifest();
    bool WriteHeader();
    bool WriteHeaderText(IString const& text);
    bool CopyPlain();
    bool CopyEncrypted();
    bool WriteHmac();

    ZelvanManifest& _manifest;
    String _fileName;
    String _keyId;
    RsaKey const& _key;
    CanBeNull<QorvaManifestProgress> _progress;
    volatile bool* _cancel;

    File _scratch;
    File _output;
    std::unique_ptr<AesEncrypt> _aes;
    Buffer _manifestBytes;
    int _manifestLength;
    // Progress counts source bytes, in one unit from start to end: storing the entries counts
    // the first S, copying the data area (whatever it compressed to) the second S.
    int64_t _sourceBytes;
    int64_t _dataAreaSize;
    int64_t _copied;
    int64_t _hmacPosition;
    int64_t _payloadStart;
    bool _outputCreated;
    String _hmacText;
};

void PackageWriter::Report(int64_t count)
{
    _copied += count;
    int64_t done = 2 * _sourceBytes;
    if (_dataAreaSize > 0 && _copied < _dataAreaSize)
        done = _sourceBytes + static_cast<int64_t>(static_cast<long double>(_sourceBytes) *
                                                   static_cast<long double>(_copied) /
                                                   static_cast<long double>(_dataAreaSize));
    if (!_progress.IsNull())
        _progress->OnZelvanFileToProgress(done, 2 * _sourceBytes);
}

void PackageWriter::EntryFailed(ZelvanManifest::ManifestFile const& entry)
{
    if (!entry.SourceFailure().empty() && _manifest._unreadableSource.empty())
        _manifest._unreadableSource = entry.SourceFailure();
    XTrace::Error("Storing {0,s} in ZELVAN package file '{1,s}' failed: the package is not written.",
                  FormatArgs(entry._storedName, _fileName));
}

bool PackageWriter::Write()
{
    // An asset type without a name cannot be serialized; finding out before any file exists
    // leaves nothing behind when the exception ends the writer.
    ZelvanManifest::AssetTypeToString(_manifest._assetType);
    // Checked here, not only by callers: whoever hands the manifest over, no package is made
    // whose manifest a reader cannot open.
    if (!_manifest.RefuseNonUtf8Names().empty())
        return false;
    if (!_manifest.IsTraceFileOpen())
        _manifest.AddTraceToManifest();
    if (!StoreEntries() || !CompressManifest() || !WriteHeader())
        return false;
    _copied = 0;
    _scratch.SeekToBeginningOfFile();
    if (!HasKey())
    {
        if (!CopyPlain())
            return false;
        return _output.Close() == 0;
    }
    if (!CopyEncrypted() || !WriteHmac())
        return false;
    if (_output.Close() != 0)
        return false;
    return ZelvanPackageCheck::SecondLineHoldsHmac(_fileName, _hmacText);
}

// The entries' stored bytes go to the scratch file, which becomes the data area.
bool PackageWriter::StoreEntries()
{
    if (_scratch.CreateTempFile() != 0)
    {
        XTrace::Error("Creating manifest scratch pad file failed.");
        return false;
    }
    List<ZelvanManifest::ManifestFile>& files = _manifest._files;
    int64_t sourceBytes = 0;
    for (int i = 0; i < files.Count();)
    {
        ZelvanManifest::ManifestFile* entry = files[i];
        // An entry that could not be measured when it was made (-1) is a listed file that could
        // not be opened, gone or put in another's place since: left out, the package would say it
        // was written without it. Found before anything is stored or the package file is made.
        if (entry->_size < 0)
        {
            EntryFailed(*entry);
            return false;
        }
        if (entry->_size == 0)
        {
            XTrace::Info("File is zero length.  Will not be included in the manfiest: {0,s}",
                         FormatArgs(entry->_storedName));
            files.RemoveAt(i);
            continue;
        }
        XTrace::Info("Adding {0,s} {1,n64} to zelvan", FormatArgs(entry->_storedName, entry->_size));
        sourceBytes += entry->_size;
        ++i;
        if (Cancelled())
            return false;
    }
    _sourceBytes = sourceBytes;
    int64_t const total = 2 * sourceBytes;
    _aes.reset(new AesEncrypt());

    CanBeNull<Buffer> key(&_aes->_key);
    EntryCompressAhead ahead(files, key,
                             EntryCompressAhead::PlanFor(EntryCompressAhead::HelperCount(), OpenFilesLeft()));
    int64_t before = 0;
    for (int i = 0; i < files.Count(); ++i)
    {
        ZelvanManifest::ManifestFile* entry = files[i];
        entry->_progressBase = before;
        std::unique_ptr<EntryCompressAhead::Compressed> made = ahead.Take(i, _cancel);
        if (Cancelled())
            return false;
        std::string failure = ahead.Failure();
        if (!failure.empty())
        {
            XTrace::Error("Writing ZELVAN package file '{0,s}' failed: {1,s}.", FormatArgs(_fileName, String(failure)));
            return false;
        }
        bool const stored =
            made ? static_cast<ZelvanManifest::CompressedManifestFile*>(entry)->AddCompressedToScratchFile(
                       NeverNull<File>(&_scratch), _progress, total, made->file, made->integrity)
                 : entry->AddFileToScratchFile(NeverNull<File>(&_scratch), _progress, total, key, _cancel);
        if (Cancelled())
            return false;
        if (!stored)
        {
            EntryFailed(*entry);
            return false;
        }
        before += entry->_size;
    }
    _dataAreaSize = _scratch.GetPosition();
    XTrace::Info("scratchpad size: {0,n64}", FormatArgs(_dataAreaSize));
    return true;
}

bool PackageWriter::CompressManifest()
{
    Gzip::ToBuffer stream{NeverNull<Buffer>(&_manifestBytes)};
    bool const written = _manifest.WriteJsonText([&](char const* bytes, size_t count) {
        return stream.Add(reinterpret_cast<unsigned char const*>(bytes), count, _cancel);
    });
    int const length = written ? stream.Finish(_cancel) : -1;
    if (Cancelled())
        return false;
    _manifestLength = std::max(length, 0);
    // A gzip stream is never empty: none means the compressor could not start (it has logged).
    return _manifestLength > 0;
}

bool PackageWriter::WriteHeaderText(IString const& text)
{
    if (_output.Write(text) == 0)
        return true;
    XTrace::Error("Writing the header of ZELVAN package file '{0,s}' failed.", FormatArgs(_fileName));
    return false;
}

bool PackageWriter::WriteHeader()
{
    if (_output.CreateUnbufferedFile(_fileName) != 0)
    {
        XTrace::Error("Error Creating zelvan package file '{0,s}'.", FormatArgs(_fileName));
        return false;
    }
    _outputCreated = true;
    if (!WriteHeaderText(FixedString("OSTIV QORVA PACKAGE File 2.{0,n}\n", FormatArgs(FormatMinorVersion))))
        return false;

    if (HasKey())
    {
        _hmacPosition = _output.GetPosition();
        std::string placeholder = "HMAC256:" + std::string(HmacPlaceholderBlanks, ' ') + "\n";
        if (!WriteHeaderText(String(placeholder)) ||
            !WriteHeaderText(FixedString("KeyID: {0,s}\n", FormatArgs(_keyId))))
            return false;
    }
    else
    {
        Sha256 algorithm;
        NeverNullTransferable<Hash> hash(algorithm.GetHash().Release());
        hash->HashBytes(NeverNull<Buffer>(&_manifestBytes), 0, _manifestLength);
        NeverNullTransferable<Buffer> digest(hash->GetHashValue().Release());
        String base64;
        Base64::Encode(NeverNull<Buffer>(digest), base64);
        if (!WriteHeaderText(FixedString("SHA256: {0,s}\n", FormatArgs(base64))))
            return false;
    }
    if (Cancelled())
        return false;
    if (!WriteHeaderText(FixedString("Manifest Length: {0,n}\n\n", FormatArgs(_manifestLength))))
        return false;
    _payloadStart = _output.GetPosition();
    XTrace::Info("posOfHmac: {0,n64}", FormatArgs(_hmacPosition));
    XTrace::Info("posOfBinaryPayload:{0,n64}", FormatArgs(_payloadStart));
    return true;
}

bool PackageWriter::CopyPlain()
{
    if (_output.Write(_manifestBytes._data, _manifestLength) != 0)
    {
        XTrace::Error("Writing the manifest to ZELVAN package file '{0,s}' failed.", FormatArgs(_fileName));
        return false;
    }
    int const pieceSize = static_cast<int>(
        std::clamp<int64_t>(_dataAreaSize / CopyReportsAtLeast, MinPlainPieceSize, PlainPieceSize));
    Buffer piece(pieceSize);
    for (;;)
    {
        int count = 0;
        if (_scratch.ReadBinary(piece._data, pieceSize, count) != 0)
        {
            XTrace::Error("Error copying plaintext scratch pad to the ZELVAN package");
            return false;
        }
        if (count == 0)
            return true;
        if (_output.Write(piece._data, count) != 0)
        {
            XTrace::Error("Error writing plaintext scratch pad to final ZELVAN package file.");
            return false;
        }
        if (Cancelled())
            return false;
        Report(count);
    }
}

bool PackageWriter::CopyEncrypted()
{
    Buffer wrapped;
    unsigned long error = 0;
    if (!RsaOaep::Encrypt(_key, _aes->_key, wrapped, error))
    {
        XTrace::Error("RSA encrypt failed {0,u}", FormatArgs(static_cast<unsigned int>(error)));
        SslManager::TraceErrorString(error);
        return false;
    }
    if (_output.Write(wrapped._data, wrapped._size) != 0 || Cancelled() ||
        _output.Write(_aes->_iv._data, _aes->_iv._size) != 0)
    {
        if (!Cancelled())
            XTrace::Error("Writing to temp binary payload file failed.");
        return false;
    }
    if (Cancelled())
        return false;
    if (!_aes->PrepareStream(_output))
    {
        XTrace::Error("Failed to initialzie AES encryption for ZELVAN package file");
        return false;
    }
    if (Cancelled())
        return false;
    for (int done = 0; done < _manifestLength;)
    {
        int count = std::min(EncryptedPieceSize, _manifestLength - done);
        if (!_aes->AddToStream(_output, _manifestBytes._data + done, count))
        {
            XTrace::Error("Failed to encrypt compressed manifest");
            return false;
        }
        done += count;
    }

    Buffer piece(EncryptedPieceSize);
    for (;;)
    {
        int count = 0;
        if (_scratch.ReadBinary(piece._data, EncryptedPieceSize, count) != 0)
        {
            XTrace::Error("Reading from scratch pad failed");
            return false;
        }
        if (Cancelled())
            return false;
        if (count == 0)
            return _aes->FinalizeStream(_output);
        if (!_aes->AddToStream(_output, piece._data, count))
            return false;
        Report(count);
    }
}

bool PackageWriter::WriteHmac()
{
    Hmac hmac(NeverNull<Buffer>(&_aes->_key));
    if (!hmac.PrepareForStream())
    {
        XTrace::Error("HMAC preparation failed");
        return false;
    }
    _output.SeekToPosition(_payloadStart);
    Buffer piece(EncryptedPieceSize);
    int64_t remaining = static_cast<int64_t>(_manifestLength) + HmacExtraBytes;
    while (remaining > 0)
    {
        int wanted = static_cast<int>(std::min<int64_t>(EncryptedPieceSize, remaining));
        int count = 0;
        if (_output.ReadBinary(piece._data, wanted, count) != 0)
        {
            XTrace::Error("Reading from final ZELVAN package file failed while generating HMAC");
            return false;
        }
        if (count == 0)
        {
            XTrace::Error("Unexpected end of file when reading for HMAC generation");
            return false;
        }
        if (!hmac.Add(NeverNull<Buffer>(&piece), count))
        {
            XTrace::Error("HMAC failed adding manifest");
            return false;
        }
        remaining -= count;
        if (Cancelled())
            return false;
    }
    if (!hmac.FinalizeStream())
    {
        XTrace::Error("HMAC failed finalizing manifest");
        return false;
    }
    _hmacText.Copy(hmac._hmacBase64);

    XTrace::Info("Zelvan file size: {0,n64}", FormatArgs(_output.GetPosition()));
    _output.SeekToPosition(_hmacPosition + HmacTextOffset);
    XTrace::Info("HMAC: {0,s}", FormatArgs(_hmacText));
    // Without its HMAC the package cannot be checked by any reader: that is a failed package.
    if (_output.Write(_hmacText) != 0)
    {
        XTrace::Error("Writing HMAC failed.");
        return false;
    }
    return true;
}

void PackageWriter::RemoveIncompleteOutput()
{
    if (!_outputCreated)
        return;
    _output.Close();
    File::Delete(_fileName);
    XTrace::Error("Removed the incomplete ZELVAN package file '{0,s}'.", FormatArgs(_fileName));
    TerminalMessage(StaticString("Removed the incomplete ZELVAN package file {0,s}\n"), FormatArgs(_fileName))
        .StandardOut();
}

} // namespace

bool ZelvanManifest::WriteManifestFileData(String fileName, String keyId, RsaKey const& key,
                                           CanBeNull<QorvaManifestProgress> const& progress, volatile bool* cancel)
{
    PackageWriter writer(*this, fileName, keyId, key, progress, cancel);
    bool written = writer.Write();
    if (!written)
        writer.RemoveIncompleteOutput();
    return written;
}

} // namespace Qorva
