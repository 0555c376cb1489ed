// Reading RSA keys from PEM text held in memory, for the RSA key, signature and hybrid block code.
#pragma once

typedef struct evp_pkey_st EVP_PKEY;

namespace Qorva {

// A SubjectPublicKeyInfo ("PUBLIC KEY") block holding an RSA key; null when the text is
// anything else. The caller frees the key with EVP_PKEY_free.
EVP_PKEY* ReadRsaPublicKeyPem(unsigned char const* text, int length);
// An RSA private key block without a pass phrase (PKCS#1 or PKCS#8); null otherwise. An
// encrypted key fails at once instead of asking the terminal for a pass phrase.
EVP_PKEY* ReadRsaPrivateKeyPem(unsigned char const* text, int length);

} // namespace Qorva
