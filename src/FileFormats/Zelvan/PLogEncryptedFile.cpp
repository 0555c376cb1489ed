// The encrypted performance log (".zelvan"): three header lines (format, HMAC of the payload, key
// id), an empty line, then the payload: the AES-256 key wrapped under the meta tag's RSA key, the
// IV, and the AES-256-CBC encryption of the gzipped document. Only the private key's holder can
// unwrap the AES key, and so check the HMAC and read the document.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "Core/Crypto/AesEncrypt.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/RsaOaep.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Threading/ChunkPipe.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "FileFormats/Zelvan/PLogDocument.h"
#include "FileFormats/Zelvan/PLogWriter.h"

namespace Qorva {

namespace {

// The header's HMAC is 44 Base64 characters: the header is written first with blanks in their
// place and rewritten once the payload's HMAC is known, at the same length.
int const HmacTextLength = 44;
int const BlockSize = 16;

// The payload as it goes into the log after the header: every byte is added to the HMAC and
// written; the gzip stream is encrypted first. The stream's pieces arrive on the pipe's thread,
// the pieces before and after it on the builder's.
class EncryptedPayload
{
public:
    EncryptedPayload(AesEncrypt& aes, Hmac& hmac, StagedFile& log, PLogFailure& failure)
        : _aes(aes), _hmac(hmac), _log(log), _failure(failure), _cipher(ChunkPipe::DefaultChunkSize + BlockSize),
          _magicChecked(false), _size(0)
    {
    }

    // The wrapped key and the IV, which are not encrypted.
    bool Append(unsigned char const* data, size_t count);
    // A piece of the gzip stream.
    bool Encrypt(unsigned char const* data, size_t count);
    // The last, padded block.
    bool Finish();
    int64_t Size() const { return _size; }
    String const& FileName() const { return _log.FinalName(); }

private:
    AesEncrypt& _aes;
    Hmac& _hmac;
    StagedFile& _log;
    PLogFailure& _failure;
    std::vector<unsigned char> _cipher;
    bool _magicChecked;
    int64_t _size;
};

bool EncryptedPayload::Append(unsigned char const* data, size_t count)
{
    if (!_hmac.Add(data, count))
        return false;
    int error = _log.Write(data, count);
    if (error != 0)
    {
        _failure.System("Writing", _log.FinalName(), error);
        return false;
    }
    _size += static_cast<int64_t>(count);
    return true;
}

bool EncryptedPayload::Encrypt(unsigned char const* data, size_t count)
{
    if (!_magicChecked)
    {
        _magicChecked = true;
        if (count < 2 || data[0] != 0x1F || data[1] != 0x8B)
            XTrace::Error("Gzip magic header is not valid.");
    }
    for (size_t done = 0; done < count;)
    {
        size_t piece = std::min(count - done, _cipher.size() - BlockSize);
        int produced = _aes.EncryptPiece(data + done, static_cast<int>(piece), _cipher.data());
        if (produced < 0 || !Append(_cipher.data(), static_cast<size_t>(produced)))
            return false;
        done += piece;
    }
    return true;
}

bool EncryptedPayload::Finish()
{
    int produced = _aes.FinishPieces(_cipher.data());
    return produced >= 0 && Append(_cipher.data(), static_cast<size_t>(produced));
}

// The three header lines with the given HMAC text.
StringCat Header(IString const& hmac, IString const& keyId)
{
    StringCat header(256);
    header.Append("OSTIV QORVA File 2.{0,n}\n", FormatArgs(static_cast<int>(PLogWriter::FormatMinorVersion)));
    header.Append("HMAC256: {0,s}\n", FormatArgs(hmac));
    header.Append("KeyID: {0,s}\n\n", FormatArgs(keyId));
    return header;
}

// The wrapped AES key and the IV: the payload's first bytes.
bool BeginPayload(AesEncrypt& aes, RsaKey const& key, EncryptedPayload& payload)
{
    Buffer wrapped;
    unsigned long error = 0;
    if (!RsaOaep::Encrypt(key, aes._key, wrapped, error))
    {
        XTrace::Error("RSA encrypt failed {0,u}", FormatArgs(static_cast<unsigned int>(error)));
        SslManager::TraceErrorString(error);
        return false;
    }
    if (!payload.Append(wrapped._data, static_cast<size_t>(wrapped._size)) ||
        !payload.Append(aes._iv._data, static_cast<size_t>(aes._iv._size)))
    {
        XTrace::Error("Writing to temp binary payload file failed.");
        return false;
    }
    return aes.PrepareStream();
}

// The gzip stream of the document, compressed on this thread while the pipe's thread encrypts,
// hashes and writes what came before.
bool EncryptDocument(PLogDocumentReader& document, EncryptedPayload& payload)
{
    ChunkPipe pipe([&payload](unsigned char const* data, size_t count) { return payload.Encrypt(data, count); },
                   string_span(payload.FileName()).std_str());
    PLogDeflater deflater(PLogDeflater::GzipWindowBits, pipe);
    if (deflater.Start("Error zlib deflateInit2() failed.  Error={0,n}") != 0)
        return false;
    if (!DeflateDocument(document, deflater) || !pipe.Finish())
        return false;
    XTrace::Info("Toal XML is {0,u64} bytes.", FormatArgs(static_cast<uint64_t>(document.BytesRead())));
    XTrace::Info("{0,n} bytes written to compressed file.",
                 FormatArgs(static_cast<int>(std::min<int64_t>(deflater.Produced(), INT32_MAX))));
    return payload.Finish();
}

} // namespace

int PLogWriter::InternalCompressToFile_2(IString const& fileName)
{
    if (_rsaKey == nullptr || _rsaKey->_rsa == nullptr)
    {
        XTrace::Error("RSA Key not set.");
        return -1;
    }
    if (!PrepareBuild())
        return -1;
    if (_machineDeviceFile._backEnd == nullptr)
    {
        XTrace::Error("Failed to finalize qorva file because Machine/Device Temp File is not open.");
        return -1;
    }

    StringCat tag(512);
    tag.Append("<plog version=\"2.{0,u}\"", FormatArgs(FormatMinorVersion));
    AppendCommonAttributes(tag);
    // The run-session id comes from the service: escaped, it can never break the element.
    XmlAttributeValueString2 webService(_webService);
    tag.Append(" utcOffset=\"{0,n}\" webService=\"{1,s}\">\n",
               FormatArgs(DateTime::GetUtcOffsetMinutes(), webService));
    XTrace::Info("Header temp file is {0,u64} bytes.",
                 FormatArgs(static_cast<uint64_t>(sizeof PLogDocument::Declaration - 1 + tag.GetLength())));
    XTrace::Info("Machine Device Temporary File is {0,u64} bytes.", FormatArgs(_machineDeviceFile.GetFileSize()));
    XTrace::Info("Entry temp file is {0,u64} bytes.", FormatArgs(_entriesFile.GetFileSize()));

    PLogDocumentReader document;
    document.AddText(std::string(PLogDocument::Declaration) + std::string(tag.GetPtr(), tag.GetLength()));
    document.AddFile(_machineDeviceFile, "0 Bytes read from machine temp file.  Retrying...",
                     "Machine Device file read into compressor.");
    document.AddFile(_entriesFile, "0 Bytes read from entry temp file.  Retrying...", nullptr);
    document.AddText(HeldText());
    document.AddText(PLogDocument::Closing);

    XTrace::Info("Compressing XML...");
    AesEncrypt aes;
    aes.SetStreamFileName("performance log file");
    if (!aes.IsKeyValid())
    {
        XTrace::Error("Error initializing AES cipher.");
        return -1;
    }
    Hmac hmac(NeverNull<Buffer>(&aes._key));
    if (!hmac.PrepareForStream())
        return -1;

    // The payload goes straight into the staged log behind a header of its final length.
    StagedFile log(fileName);
    XTrace::Info("Generating qorva file: {0,s}", FormatArgs(fileName));
    if (!CreateStagedLog(log, _failure))
        return -1;
    StringCat placeholder = Header(String(std::string(HmacTextLength, ' ')), _keyId);
    int error = log.Write(placeholder);
    if (error != 0)
    {
        _failure.System("Writing", log.FinalName(), error);
        return -1;
    }
    XTrace::Info("AES Encrypting...");
    XTrace::Info("Generating binary payload...");
    EncryptedPayload payload(aes, hmac, log, _failure);
    if (!BeginPayload(aes, *_rsaKey, payload) || !EncryptDocument(document, payload))
        return -1;
    XTrace::Info("ZELVAN Binary Payload size: {0,u64}", FormatArgs(static_cast<uint64_t>(payload.Size())));

    XTrace::Info("Generating hmac...");
    if (!hmac.FinalizeStream())
        return -1;
    StringCat header = Header(hmac._hmacBase64, _keyId);
    error = header.GetLength() == placeholder.GetLength() ? log.WriteAt(0, header.GetPtr(), header.GetLength()) : EINVAL;
    if (error == 0)
        error = log.Finish();
    if (error != 0)
    {
        _failure.System("Writing", log.FinalName(), error);
        return -1;
    }
    error = log.Publish(false);
    XTrace::Info("Cleaning up temporary files...");
    if (error == 0)
        return 0;
    _failure.System("Renaming the log to", log.FinalName(), error);
    return -1;
}

} // namespace Qorva
