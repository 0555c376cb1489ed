// The encrypted performance log (".zelvan"): three header lines (format, HMAC of the payload, key
// id), an empty line, then the payload: the AES-256 key wrapped under the meta tag's RSA key, the
// IV, and the AES-256-CBC encryption of the gzipped document. Only the private key's holder can
// unwrap the AES key, and so check the HMAC and read the document.
#include "Core/Crypto/AesEncrypt.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/RsaOaep.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "FileFormats/Zelvan/PLogDocument.h"
#include "FileFormats/Zelvan/PLogWriter.h"

namespace Qorva {

namespace {

int const GzipBufferSize = 65536;

// The payload in a temporary file: the wrapped key, the IV, then the encrypted gzip stream of the
// document, which is compressed and encrypted in one pass.
class Qorva2BinaryPayload
{
public:
    Qorva2BinaryPayload(AesEncrypt& aes, RsaKey const& key) : _aes(aes), _key(key), _magicChecked(false) {}

    bool Begin();
    bool Encrypt(PLogDocumentReader& document);
    File& GetFile() { return _payload; }

private:
    bool AddCompressed(unsigned char const* data, int count);

    AesEncrypt& _aes;
    RsaKey const& _key;
    File _payload;
    bool _magicChecked;
};

bool Qorva2BinaryPayload::Begin()
{
    Buffer wrapped;
    unsigned long error = 0;
    if (!RsaOaep::Encrypt(_key, _aes._key, wrapped, error))
    {
        XTrace::Error("RSA encrypt failed {0,u}", FormatArgs(static_cast<unsigned int>(error)));
        SslManager::TraceErrorString(error);
        return false;
    }
    if (_payload.CreateTempFile() != 0)
    {
        XTrace::Error("Failed to create temp file for Binary Payload");
        return false;
    }
    if (_payload.Write(wrapped._data, wrapped._size) != 0 || _payload.Write(_aes._iv._data, _aes._iv._size) != 0)
    {
        XTrace::Error("Writing to temp binary payload file failed.");
        return false;
    }
    return _aes.PrepareStream(_payload);
}

bool Qorva2BinaryPayload::AddCompressed(unsigned char const* data, int count)
{
    if (!_magicChecked)
    {
        _magicChecked = true;
        if (count < 2 || data[0] != 0x1F || data[1] != 0x8B)
            XTrace::Error("Gzip magic header is not valid.");
    }
    if (_aes.AddToStream(_payload, data, count))
        return true;
    XTrace::Error("Error Writing to compressed temp file.");
    return false;
}

bool Qorva2BinaryPayload::Encrypt(PLogDocumentReader& document)
{
    PLogDeflater deflater(PLogDeflater::GzipWindowBits, GzipBufferSize,
                          [this](unsigned char const* data, int count) { return AddCompressed(data, count); });
    if (deflater.Start("Error zlib deflateInit2() failed.  Error={0,n}") != 0)
        return false;
    if (!DeflateDocument(document, deflater, GzipBufferSize))
        return false;
    XTrace::Info("Toal XML is {0,u64} bytes.", FormatArgs(static_cast<uint64_t>(document.BytesRead())));
    XTrace::Info("{0,n} bytes written to compressed file.", FormatArgs(deflater.Produced()));
    if (!_aes.FinalizeStream(_payload))
        return false;
    XTrace::Info("ZELVAN Binary Payload size: {0,u64}", FormatArgs(_payload.GetFileSize()));
    return true;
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
    document.AddText(PLogDocument::Closing);

    XTrace::Info("Compressing XML...");
    AesEncrypt aes;
    aes.SetStreamFileName("performance log file");
    if (!aes.IsKeyValid())
    {
        XTrace::Error("Error initializing AES cipher.");
        return -1;
    }
    XTrace::Info("AES Encrypting...");
    XTrace::Info("Generating binary payload...");
    Qorva2BinaryPayload payload(aes, *_rsaKey);
    if (!payload.Begin() || !payload.Encrypt(document))
        return -1;

    XTrace::Info("Generating hmac...");
    Hmac hmac(NeverNull<Buffer>(&aes._key));
    if (!hmac.GenerateHmac(payload.GetFile()))
        return -1;

    StringCat header(256);
    header.Append("OSTIV QORVA File 2.{0,n}\n", FormatArgs(static_cast<int>(FormatMinorVersion)));
    header.Append("HMAC256: {0,s}\n", FormatArgs(hmac._hmacBase64));
    header.Append("KeyID: {0,s}\n\n", FormatArgs(_keyId));
    StagedFile log(fileName);
    XTrace::Info("Generating qorva file: {0,s}", FormatArgs(fileName));
    if (!WriteStagedLog(log, header, payload.GetFile()))
        return -1;
    int error = log.Publish(false);
    XTrace::Info("Cleaning up temporary files...");
    if (error == 0)
        return 0;
    PLogDocument::LogSystemError("Renaming the log to", log.FinalName(), error);
    return -1;
}

} // namespace Qorva
