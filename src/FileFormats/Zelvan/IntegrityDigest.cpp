/*
 * Digests bytes on one of two paths fixed by the constructor: HMAC when _hmac is set, plain
 * SHA-256 otherwise. Call Start, then Add for each piece in order, then Finish.
 */
#include "FileFormats/Zelvan/IntegrityDigest.h"

#include "Core/Crypto/Hash.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Encoding/Base64.h"
#include "Core/Strings/String.h"

namespace Qorva {

IntegrityDigest::IntegrityDigest(CanBeNull<Buffer> const& key)
{
    if (!key.IsNull())
        _hmac.reset(new Hmac(NeverNull<Buffer>(key.ptr())));
}

// Defined here because unique_ptr can delete Hash, Hmac and Sha256 only where they are complete
// types.
IntegrityDigest::~IntegrityDigest() = default;

bool IntegrityDigest::Start()
{
    if (_hmac)
        return _hmac->PrepareForStream();
    _algorithm.reset(new Sha256());
    _hash.reset(_algorithm->GetHash().Release());
    return true;
}

bool IntegrityDigest::Add(Buffer& piece, int count)
{
    if (_hmac)
        return _hmac->Add(NeverNull<Buffer>(&piece), count);
    // Without a key, Add and Finish return false until Start has made the hash.
    if (!_hash)
        return false;
    _hash->HashBytes(NeverNull<Buffer>(&piece), 0, count);
    return true;
}

bool IntegrityDigest::Finish(String& base64)
{
    if (_hmac)
    {
        if (!_hmac->FinalizeStream())
            return false;
        base64.Copy(_hmac->_hmacBase64);
        return true;
    }
    if (!_hash)
        return false;
    NeverNullTransferable<Buffer> digest(_hash->GetHashValue().Release());
    Base64::Encode(NeverNull<Buffer>(digest), base64);
    return true;
}

} // namespace Qorva
