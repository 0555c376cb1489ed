/*
 * Encrypts with AES-256-CBC under a key and IV drawn once in the constructor, either a whole File
 * into a temporary file or a stream handed over in pieces. Both ways start in InitCipher, which
 * refuses to run without a complete key and IV. The whole-file way keeps its cipher context local;
 * the stream methods share _streamCtx, which PrepareStream creates, AddToStream or EncryptPiece
 * feeds, and FinalizeStream or FinishPieces closes with the padded last block. A piece or a finish
 * without a prepared context fails with an Error line.
 */
#include "Core/Crypto/AesEncrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

// Output buffers are one block larger than their input because an update can also release bytes
// held from earlier calls: with 15 bytes held, 1 more byte yields 16.
int const BlockSize = 16;
// A plaintext that reports data but yields none is given a few more reads, never an endless loop.
int const MaxRereads = 3;
// Counts empty reads in a row before the end of the file; the eleventh fails the run, and a read
// that brings data starts the count again.
int const MaxNotEofReads = 10;

} // namespace

AesEncrypt::AesEncrypt() : _keyValid(false), _streamCtx(nullptr), _streamOut(BlockSize + ChunkSize)
{
    // Encrypting under a key that was never drawn (all zeros) would look like success to the
    // caller while protecting nothing, so a failed draw makes every later step fail instead.
    bool keyDrawn = DrawRandom(NeverNull<Buffer>(&_key), 0, 32);
    bool ivDrawn = DrawRandom(NeverNull<Buffer>(&_iv), 0, 16);
    _keyValid = keyDrawn && ivDrawn;
}

AesEncrypt::~AesEncrypt()
{
    EVP_CIPHER_CTX_free(_streamCtx);
    // The key bytes are wiped here because the body runs before the Buffer members are destroyed.
    if (_key._data)
        OPENSSL_cleanse(_key._data, static_cast<size_t>(_key._size));
}

bool AesEncrypt::InitCipher(EVP_CIPHER_CTX*& ctx)
{
    // A context left from an earlier run is dropped first, so preparing again abandons an
    // unfinished stream and starts a new one.
    EVP_CIPHER_CTX_free(ctx);
    ctx = nullptr;
    // _key and _iv are public and OpenSSL takes them without a length, reading 32 and 16 bytes, so
    // the sizes are checked here.
    if (_keyValid && _key._size == 32 && _iv._size == 16) {
        ctx = EVP_CIPHER_CTX_new();
        if (ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, _key._data, _iv._data) == 1)
            return true;
    }
    // The context may exist although its initialisation failed. The caller's pointer ends up null,
    // which is what the stream methods test for.
    EVP_CIPHER_CTX_free(ctx);
    ctx = nullptr;
    XTrace::Error("Error initializing AES cipher.");
    return false;
}

bool AesEncrypt::Encrypt(File& plaintext)
{
    if (_cipherTextFile.CreateTempFile() != 0) {
        XTrace::Error("Failed to create temp file for AES Cipher Text");
        return false;
    }
    EVP_CIPHER_CTX* ctx = nullptr;
    if (!InitCipher(ctx))
        return false;
    // Frees the context on every return below, including the early ones inside the loop.
    struct Guard
    {
        EVP_CIPHER_CTX*& ctx;
        ~Guard() { EVP_CIPHER_CTX_free(ctx); }
    } guard{ctx};

    Buffer input(ChunkSize);
    Buffer output(BlockSize + ChunkSize);
    int64_t plainCount = 0;
    int64_t written = 0;
    bool anyRead = false;
    int rereads = 0;
    int notEofReads = 0;
    while (true) {
        int count = 0;
        if (plaintext.ReadBinary(input._data, ChunkSize, count) != 0) {
            XTrace::Error("Error reading from plaintext file.");
            return false;
        }
        if (count > 0) {
            notEofReads = 0;
            if (!anyRead) {
                anyRead = true;
                // The length is tested first so that a one-byte read does not look at a second
                // byte. A missing GZIP header does not stop the encryption; it only clears the
                // flag that deletes the plaintext on close.
                if (count < 2 || input._data[0] != 0x1F || input._data[1] != 0x8B) {
                    XTrace::Info("GZIP magic header not present in first bytes read from plaintext.");
                    plaintext._deleteOnClose = false;
                }
            }
            plainCount += count;
            int produced = 0;
            // CBC puts out whole blocks only: a first read of 100 bytes produces 96, and the other
            // 4 wait in the context for the next update or the final call.
            if (EVP_EncryptUpdate(ctx, output._data, &produced, input._data, count) != 1) {
                XTrace::Error("Error encrypting!");
                return false;
            }
            // A lost piece of cipher text is a broken output file, not a success.
            if (produced > 0 && _cipherTextFile.Write(output._data, produced) != 0)
                return false;
            written += produced;
            continue;
        }
        if (!anyRead) {
            int64_t size = plaintext.GetFileSize();
            XTrace::Info("AES Encrypt file read returned zero bytes.");
            XTrace::Info("File size: {0,u64}", FormatArgs(size));
            XTrace::Info("Filename: {0,s}", FormatArgs(plaintext.GetName()));
            XTrace::Info("Position: {0,u64}", FormatArgs(plaintext.GetPosition()));
            // Only a file that has a size but has not yet given a byte is rewound and read again.
            // An empty one falls through to the end-of-file test and becomes a single block of
            // padding.
            if (size > 0 && rereads < MaxRereads) {
                ++rereads;
                XTrace::Info("Trying again...");
                plaintext.SeekToBeginningOfFile();
                continue;
            }
        }
        if (!plaintext.IsEndOfFile()) {
            if (++notEofReads > MaxNotEofReads) {
                XTrace::Error("Error reading from plaintext file.");
                return false;
            }
            XTrace::Error("Plaintext file is not EOF.  Continuing...");
            continue;
        }
        break;
    }

    XTrace::Info("AES encrypting read {0,n64} plaintext bytes.", FormatArgs(plainCount));
    int produced = 0;
    // Padding is added even when the plaintext fills its last block: 100 bytes become 112, and 32
    // become 48.
    if (EVP_EncryptFinal_ex(ctx, output._data, &produced) != 1) {
        XTrace::Error("Error finalizing encryption!");
        return false;
    }
    if (produced > 0 && _cipherTextFile.Write(output._data, produced) != 0)
        return false;
    written += produced;
    int64_t fileSize = _cipherTextFile.GetFileSize();
    XTrace::Info("Bytes written to cipher: {0,n64}", FormatArgs(written));
    XTrace::Info("AES Encrypt temp file size: {0,u64}", FormatArgs(fileSize));
    if (written != fileSize)
        XTrace::Error("Bytes written to temp file does not match the size of the temp file.");
    _cipherTextFile.SeekToBeginningOfFile();
    return true;
}

bool AesEncrypt::PrepareStream(File&)
{
    return PrepareStream();
}

bool AesEncrypt::PrepareStream()
{
    return InitCipher(_streamCtx);
}

int AesEncrypt::EncryptPiece(unsigned char const* data, int count, unsigned char* out)
{
    int produced = 0;
    if (!_streamCtx || count < 0 || (count > 0 && !data) ||
        (count > 0 && EVP_EncryptUpdate(_streamCtx, out, &produced, data, count) != 1)) {
        XTrace::Error("Error encrypting!");
        return -1;
    }
    // Zero is a normal result, meaning that the bytes so far do not fill a block and are held in
    // the context.
    return produced;
}

int AesEncrypt::FinishPieces(unsigned char* out)
{
    int produced = 0;
    if (!_streamCtx || EVP_EncryptFinal_ex(_streamCtx, out, &produced) != 1) {
        XTrace::Error("Error finalizing encryption!");
        return -1;
    }
    // Freed only on success; after a failed final call the context stays until the next
    // PrepareStream or the destructor.
    EVP_CIPHER_CTX_free(_streamCtx);
    _streamCtx = nullptr;
    return produced;
}

bool AesEncrypt::AddToStream(File& target, unsigned char const* data, int count)
{
    if (!_streamCtx || count < 0 || (count > 0 && !data)) {
        XTrace::Error("Error encrypting!");
        return false;
    }
    // The output buffer holds one chunk plus a block; longer input is taken a chunk at a time.
    for (int done = 0; done < count;) {
        // A count of 40000 is taken as 16384, 16384 and 7232 bytes, so each output fits
        // _streamOut.
        int piece = count - done < ChunkSize ? count - done : ChunkSize;
        int produced = 0;
        if (EVP_EncryptUpdate(_streamCtx, _streamOut._data, &produced, data + done, piece) != 1) {
            XTrace::Error("Error encrypting!");
            return false;
        }
        // A failure here can leave earlier chunks already written to the target, so false does not
        // mean that nothing was added.
        if (produced > 0 && target.Write(_streamOut._data, produced) != 0) {
            LogStreamWriteFailed();
            return false;
        }
        done += piece;
    }
    return true;
}

void AesEncrypt::LogStreamWriteFailed() const
{
    string text(string_span("Error writing to "));
    text += _streamFileName;
    XTrace::Error(text);
}

bool AesEncrypt::FinalizeStream(File& target)
{
    int produced = 0;
    if (!_streamCtx || EVP_EncryptFinal_ex(_streamCtx, _streamOut._data, &produced) != 1) {
        XTrace::Error("Error finalizing encryption!");
        return false;
    }
    // Released before the write, so a failed write ends the stream too and FinalizeStream cannot
    // simply be called again.
    EVP_CIPHER_CTX_free(_streamCtx);
    _streamCtx = nullptr;
    if (produced > 0 && target.Write(_streamOut._data, produced) != 0) {
        LogStreamWriteFailed();
        return false;
    }
    return true;
}

} // namespace Qorva
