#include "Core/Xml/XmlAttributeValueString.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Core/Strings/AsciiCharacters.h"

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

namespace {

// Whether a byte is kept as it is in a stored name, by its value.
struct KeptBytes
{
    bool kept[256] = {};
};

KeptBytes const& Kept()
{
    static KeptBytes const table = [] {
        KeptBytes bytes;
        char const* valid = XmlAttributeValueString::_validChars.GetPtr();
        for (int i = 0; i < XmlAttributeValueString::_validChars.GetLength(); ++i)
            bytes.kept[static_cast<unsigned char>(valid[i])] = true;
        return bytes;
    }();
    return table;
}

} // namespace

void XmlAttributeValueString::Copy(IString const& source)
{
    if (auto const* stored = dynamic_cast<XmlAttributeValueString const*>(&source))
    {
        *this = *stored;
        return;
    }
    // Every byte off the list is written as \xNN, never dropped, and the backslash is off the
    // list: "\xFF" typed out is stored as "\x5CxFF" and the byte ff as "\xFF", "</a>" as
    // "\x3C/a\x3E" and never as "/a". A control byte, a byte that is not UTF-8 and each byte of
    // a character in another script are off the list too, so a name is empty only when it was.
    char const* p = source.GetPtr();
    auto const* bytes = reinterpret_cast<unsigned char const*>(p);
    int const count = p ? source.GetLength() : 0;
    bool const* kept = Kept().kept;
    size_t escaped = 0;
    for (int i = 0; i < count; ++i)
        escaped += kept[bytes[i]] ? 1 : 4;
    if (escaped >= static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    int const length = static_cast<int>(escaped);
    Store(p, length, [&](char* out) {
        for (int i = 0; i < count; ++i)
        {
            if (kept[bytes[i]])
            {
                *out++ = static_cast<char>(bytes[i]);
                continue;
            }
            *out++ = '\\';
            *out++ = 'x';
            *out++ = UpperHexDigit(bytes[i], true);
            *out++ = UpperHexDigit(bytes[i], false);
        }
    });
    _unfiltered.Copy(source);
}

void XmlAttributeValueString::CopyStored(IString const& stored)
{
    char const* p = stored.GetPtr();
    int const length = p ? stored.GetLength() : 0;
    Store(p, length, [&](char* out) { std::memcpy(out, p, static_cast<size_t>(length)); });
    _unfiltered.Copy(stored);
}

void XmlAttributeValueString::Store(char const* source, int length, std::function<void(char*)> const& fill)
{
    // The new text is made before the old one goes: the source may be this object's own text.
    char* fresh = nullptr;
    if (source)
    {
        fresh = new char[static_cast<size_t>(length) + 1]();
        fill(fresh);
    }
    SecureDeleteBuffer();
    if (!fresh)
        return;
    _buffer = fresh;
    _length = length;
    _capacity = length + 1;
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
