/*
 * Keeps a text in its own heap buffer and can mask it in place by XOR with a random pad.
 * SetFromPlainText stores a readable copy, EncryptAndClearPlainText masks it and Decrypt brings it
 * back; _plain records which form the buffer holds. While masked, GetPtr gives null and GetLength
 * 0, so readers must call Decrypt first. Dispose wipes the buffer before releasing it.
 */
#include "Core/Strings/Secret.h"

#include <cstring>
#include <string.h>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

Lock Secret::_contextLock;

namespace {

// A compiler may drop a plain memset of memory that is about to be freed; explicit_bzero stays.
void Wipe(void* p, size_t length)
{
    if (p && length)
        explicit_bzero(p, length);
}

} // namespace

Secret::Secret() : _plain(true), _buffer(nullptr), _bufferSize(0), _length(0) {}

Secret::Secret(Secret const& other) : Secret()
{
    Copy(other);
}

Secret& Secret::operator=(Secret const& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

Secret::~Secret()
{
    Dispose();
    Wipe(_pad._data, static_cast<size_t>(_pad._size));
}

int Secret::GetLength() const
{
    return (_plain && _buffer) ? _length : 0;
}

char const* Secret::GetPtr() const
{
    return _plain ? _buffer : nullptr;
}

void Secret::Copy(Secret const& other)
{
    if (this == &other)
        return;
    Dispose();
    if (other._buffer) {
        _buffer = new char[static_cast<size_t>(other._bufferSize)]();
        std::memcpy(_buffer, other._buffer, static_cast<size_t>(other._bufferSize));
        _bufferSize = other._bufferSize;
        _length = other._length;
    }
    _plain = other._plain;
    // A masked source is copied masked, so its pad must come along or the copy could not be
    // decrypted.
    if (!other._plain)
        _pad = other._pad;
}

void Secret::SetFromPlainText(IString const& text)
{
    Dispose();
    char const* p = text.GetPtr();
    if (!p)
        return;
    int length = text.GetLength();
    // One extra zeroed byte ends the text: "abc" takes 4 bytes with _length 3.
    _buffer = new char[static_cast<size_t>(length) + 1]();
    std::memcpy(_buffer, p, static_cast<size_t>(length));
    _bufferSize = length + 1;
    _length = length;
    _plain = true;
}

// Must run while the text is plain: changing the pad under masked bytes would make them unreadable
// for good.
void Secret::InitializePad()
{
    StackLock hold(_contextLock);
    if (_pad._size >= _length)
        return;
    Wipe(_pad._data, static_cast<size_t>(_pad._size));
    _pad.Reallocate(_length);
    // The mask comes off again whatever was drawn, so the holders go on working; but the text
    // then lies in memory as good as unmasked, and the user is told so.
    if (!DrawRandom(NeverNull<Buffer>(&_pad), 0, _length))
        XTrace::Error("The pad of a secret text could not be drawn: the text is kept unmasked in memory.");
}

void Secret::EncryptAndClearPlainText()
{
    if (!_buffer || !_plain)
        return;
    InitializePad();
    for (int i = 0; i < _length; ++i)
        _buffer[i] = static_cast<char>(static_cast<unsigned char>(_buffer[i]) ^ _pad._data[i]);
    _plain = false;
}

void Secret::Decrypt()
{
    if (!_buffer || _plain)
        return;
    // XOR with the same pad byte undoes itself: 0x41 with 0x0F gives 0x4E, and 0x4E with 0x0F
    // gives 0x41 again.
    for (int i = 0; i < _length; ++i)
        _buffer[i] = static_cast<char>(static_cast<unsigned char>(_buffer[i]) ^ _pad._data[i]);
    _plain = true;
}

void Secret::Dispose()
{
    if (_buffer) {
        Wipe(_buffer, static_cast<size_t>(_bufferSize));
        delete[] _buffer;
        _buffer = nullptr;
    }
    _bufferSize = 0;
    _length = 0;
    _plain = true;
}

void Secret::AllocateDefault() {}

} // namespace Qorva
