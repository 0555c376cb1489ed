#include "Core/Xml/XmlAttributeValueString.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Core/Encoding/Utf8Check.h"

namespace Qorva {

StaticString XmlAttributeValueString::_validChars(
    "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM1234567890-_.!@#$%^*()+=?/:; ");

XmlAttributeValueString::XmlAttributeValueString() : _buffer(nullptr), _length(0), _capacity(0) {}

XmlAttributeValueString::XmlAttributeValueString(IString const& source) : XmlAttributeValueString()
{
    Copy(source);
}

XmlAttributeValueString::XmlAttributeValueString(XmlAttributeValueString const& other)
    : _buffer(nullptr), _length(other._length), _capacity(other._capacity), _unfiltered(other._unfiltered)
{
    if (other._buffer)
    {
        _buffer = new char[static_cast<size_t>(_capacity)]();
        std::memcpy(_buffer, other._buffer, static_cast<size_t>(_capacity));
    }
}

XmlAttributeValueString& XmlAttributeValueString::operator=(XmlAttributeValueString const& other)
{
    if (this != &other)
    {
        XmlAttributeValueString copy(other);
        SecureDeleteBuffer();
        std::swap(_buffer, copy._buffer);
        std::swap(_length, copy._length);
        std::swap(_capacity, copy._capacity);
        _unfiltered = other._unfiltered;
    }
    return *this;
}

XmlAttributeValueString::~XmlAttributeValueString()
{
    SecureDeleteBuffer();
}

int XmlAttributeValueString::GetLength() const
{
    return _length;
}

char const* XmlAttributeValueString::GetPtr() const
{
    return _buffer;
}

void XmlAttributeValueString::Copy(IString const& source)
{
    SecureDeleteBuffer();
    _unfiltered.Copy(source);
    char const* p = source.GetPtr();
    if (!p)
        return;
    // A byte that is not UTF-8, or a control byte, is shown as \xNN instead of vanishing: a name
    // made of such bytes is never empty, and "eth\x17id" never reads as "ethid". The list keeps
    // ASCII alone, so the bytes of a well-formed non-ASCII character are shown the same way
    // rather than dropped: a name written in another script is never empty either. The escapes
    // are plain list bytes and backslashes, and backslashes are kept, so copying a filtered text
    // again changes nothing.
    std::string const escaped = EscapeBytes(p, static_cast<size_t>(source.GetLength()), HostNameEscapes);
    std::string kept;
    kept.reserve(escaped.size());
    char const* valid = _validChars.GetPtr();
    for (char const c : escaped)
    {
        // memchr, not strchr: the zero byte is never a kept character.
        if (c == '\\' || std::memchr(valid, c, static_cast<size_t>(_validChars.GetLength())))
            kept += c;
        else if (static_cast<unsigned char>(c) >= 0x80)
            kept += EscapeBytes(&c, 1, HostNameEscapes); // alone, a byte from 0x80 up is no sequence
    }
    _capacity = static_cast<int>(kept.size()) + 1;
    _buffer = new char[static_cast<size_t>(_capacity)]();
    std::memcpy(_buffer, kept.data(), kept.size());
    _length = static_cast<int>(kept.size());
    std::memset(kept.data(), 0, kept.size());
    _buffer[_length] = '\0';
}

void XmlAttributeValueString::Expand(int n)
{
    int capacity = std::max(n, _capacity * 2);
    if (capacity <= _capacity)
        return;
    char* fresh = new char[static_cast<size_t>(capacity)]();
    if (_buffer)
    {
        std::memcpy(fresh, _buffer, static_cast<size_t>(_length));
        std::memset(_buffer, 0, static_cast<size_t>(_length));
        delete[] _buffer;
    }
    _buffer = fresh;
    _capacity = capacity;
}

void XmlAttributeValueString::SecureDeleteBuffer()
{
    if (_buffer)
    {
        // Volatile stores: the wipe must survive the optimiser although the block is freed next.
        volatile char* p = _buffer;
        for (int i = 0; i < _capacity && p[i] != '\0'; ++i)
            p[i] = '\0';
        delete[] _buffer;
    }
    _buffer = nullptr;
    _length = 0;
    _capacity = 0;
}

} // namespace Qorva
