// Process utilities: program short name, task/message id counter and the plain AES-256-CBC helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

// The last component of the name the program was invoked by.
std::string GetProgramName();
// 1, 2, 3, ... for the whole process; safe from any thread.
uint64_t _make_uuid();
std::string _convert_string(std::string const& value);

// AES-256-CBC with PKCS#7 padding. Every failure throws (NullPtrException or
// FailedValidationException naming the failed step); the result is the byte count written.
// The ciphertext buffer must hold plaintextLength + 16 bytes, the plaintext buffer encryptedLength.
int aes256encrypt(unsigned char const* plaintext, int plaintextLength, unsigned char const* key,
                  unsigned char const* iv, unsigned char* ciphertext);
int aes256decrypt(unsigned char const* encrypted, int encryptedLength, unsigned char const* key,
                  unsigned char const* iv, unsigned char* plaintext);
// Key 32 bytes, iv 16 bytes; an empty input gives an empty result.
std::vector<unsigned char> aes256encrypt(std::vector<unsigned char> const& data, std::vector<unsigned char> const& key,
                                         std::vector<unsigned char> const& iv);
std::vector<unsigned char> aes256decrypt(std::vector<unsigned char> const& data, std::vector<unsigned char> const& key,
                                         std::vector<unsigned char> const& iv);

} // namespace Qorva
