#include "Core/Strings/Secret.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace Qorva {

Lock Secret::_contextLock;

namespace {

// Reads until every byte has arrived; false when the kernel cannot supply them.
bool ReadDevice(unsigned char* out, size_t length)
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, out + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == length;
}

void FillFromKernel(unsigned char* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::getrandom(out + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Only a kernel without getrandom(2) gets here; the device gives the same bytes.
    if (done < length)
        ReadDevice(out + done, length - done);
}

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
    _buffer = new char[static_cast<size_t>(length) + 1]();
    std::memcpy(_buffer, p, static_cast<size_t>(length));
    _bufferSize = length + 1;
    _length = length;
    _plain = true;
}

void Secret::InitializePad()
{
    StackLock hold(_contextLock);
    if (_pad._size >= _length)
        return;
    Wipe(_pad._data, static_cast<size_t>(_pad._size));
    _pad.Reallocate(_length);
    FillFromKernel(_pad._data, static_cast<size_t>(_length));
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
