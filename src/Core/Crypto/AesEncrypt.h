// AesEncrypt: a fresh random AES-256 key and IV, encrypting a whole File or a stream of chunks (CBC, PKCS#7).
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/IO/File.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Qorva {

class AesEncrypt
{
public:
    static constexpr int ChunkSize = 16384;

    // Draws the key (32 bytes) then the IV (16 bytes). When no random bytes can be had the
    // object is not usable: every operation then fails.
    AesEncrypt();
    virtual ~AesEncrypt();

    AesEncrypt(AesEncrypt const&) = delete;
    AesEncrypt& operator=(AesEncrypt const&) = delete;

    bool IsKeyValid() const { return _keyValid; }

    // From the plaintext's current position to its end into `_cipherTextFile` (a temporary
    // file), left at its beginning.
    bool Encrypt(File& plaintext);
    bool PrepareStream(File& target);
    bool PrepareStream();
    // At most ChunkSize bytes per call.
    bool AddToStream(File& target, unsigned char const* data, int count);
    bool FinalizeStream(File& target);
    // The same stream for a caller that places the cipher text itself: the cipher text of
    // `count` bytes goes to `out`, which has room for count + 16 bytes. Its length, or -1
    // (logged).
    int EncryptPiece(unsigned char const* data, int count, unsigned char* out);
    // The last, padded block into `out` (room for 16 bytes): its length, or -1 (logged).
    int FinishPieces(unsigned char* out);
    // What a failed stream write names in its Error line: the package file unless the owner
    // says otherwise (the performance log does).
    void SetStreamFileName(char const* name) { _streamFileName = name; }

    Buffer _key;
    Buffer _iv;
    File _cipherTextFile;

private:
    bool InitCipher(EVP_CIPHER_CTX*& ctx);
    void LogStreamWriteFailed() const;
    char const* _streamFileName = "ZELVAN PACKAGE file";
    bool _keyValid;
    EVP_CIPHER_CTX* _streamCtx;
    Buffer _streamOut;
};

} // namespace Qorva
