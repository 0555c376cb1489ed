/*
 * Keeps a text in two forms, the raw bytes and the escaped form for a quoted XML attribute. The
 * constructors that take a source, and the assignment, go through Copy(char const*), which stores
 * the raw bytes and has EncodeXml rebuild the escaped form from its start. EncodeXml passes the
 * bytes one by one to AppendXmlChar, and the buffer grows on the way. Later copies reuse both
 * buffers; Cleanup drops them.
 */
#include "Core/Xml/XmlAttributeValueString2.h"

#include <algorithm>
#include <cstring>

namespace Qorva {

namespace {

char const g_emptyText[] = "";

// Bytes XML 1.0 forbids in a document; one of them in a device name would make the whole
// output unreadable to a parser, so they are left out of the attribute.
bool IsForbiddenControl(unsigned char c)
{
    // The parameter must be unsigned: as a signed char the UTF-8 byte 0xC3 would be negative,
    // count as below 0x20 and be dropped.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

XmlAttributeValueString2::XmlAttributeValueString2()
    : _escaped(nullptr), _escapedLength(0), _escapedCapacity(0), _raw(nullptr), _rawLength(0), _rawCapacity(0)
{
}

XmlAttributeValueString2::XmlAttributeValueString2(char const* source) : XmlAttributeValueString2()
{
    Copy(source);
}

XmlAttributeValueString2::XmlAttributeValueString2(IString const& source) : XmlAttributeValueString2()
{
    Copy(source);
}

XmlAttributeValueString2::XmlAttributeValueString2(XmlAttributeValueString2 const& other) : XmlAttributeValueString2()
{
    Copy(other);
}

XmlAttributeValueString2& XmlAttributeValueString2::operator=(XmlAttributeValueString2 const& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

XmlAttributeValueString2::~XmlAttributeValueString2()
{
    Cleanup();
}

int XmlAttributeValueString2::GetLength() const
{
    return _escapedLength;
}

char const* XmlAttributeValueString2::GetPtr() const
{
    return _escaped ? _escaped : g_emptyText;
}

char const* XmlAttributeValueString2::GetXmlString() const
{
    return GetPtr();
}

char const* XmlAttributeValueString2::GetRawString() const
{
    return _raw ? _raw : g_emptyText;
}

void XmlAttributeValueString2::Copy(char const* source)
{
    if (!source)
    {
        // Without a raw buffer there is nothing more to do; with one, the code below still
        // re-encodes, so the old escaped text does not linger.
        _rawLength = 0;
    }
    else
    {
        int length = static_cast<int>(std::strlen(source));
        if (length == 0 && !_raw)
        {
            // Nothing to keep yet: the escaped text stays the constant empty text.
            _rawLength = 0;
            return;
        }
        if (_rawCapacity < length + 1)
        {
            // A source inside _raw never gets here, because its length plus terminator already
            // fits, so the delete cannot free it.
            char* fresh = new char[static_cast<size_t>(length) + 1]();
            delete[] _raw;
            _raw = fresh;
            _rawCapacity = length + 1;
        }
        // memmove: a copy from this object's own raw text is allowed.
        std::memmove(_raw, source, static_cast<size_t>(length));
        _rawLength = length;
    }
    if (_raw)
    {
        _raw[_rawLength] = '\0';
        // Runs once the raw bytes are stored, so a source pointing into _escaped is read before it
        // is overwritten.
        EncodeXml();
    }
}

void XmlAttributeValueString2::Copy(IString const& source)
{
    Copy(source.GetPtr());
}

// The overload follows the static type: passed as an IString, such an object hands over its
// escaped text, which would then be escaped a second time.
void XmlAttributeValueString2::Copy(XmlAttributeValueString2 const& other)
{
    if (this == &other)
        return;
    if (!other._raw)
    {
        Copy(static_cast<char const*>(nullptr));
        return;
    }
    Copy(other._raw);
}

void XmlAttributeValueString2::Cleanup()
{
    delete[] _escaped;
    delete[] _raw;
    _escaped = nullptr;
    _raw = nullptr;
    _escapedLength = 0;
    _escapedCapacity = 0;
    _rawLength = 0;
    _rawCapacity = 0;
}

void XmlAttributeValueString2::EncodeXml()
{
    // A first guess, not a limit: 100 raw bytes ask for 150, while 10 ask for 15 and get 128 on
    // first use. The append methods grow the buffer when many bytes need entities.
    int wanted = _rawLength + _rawLength / 2;
    if (!_escaped)
    {
        wanted = std::max(wanted, 128);
        _escaped = new char[static_cast<size_t>(wanted)]();
        _escapedCapacity = wanted;
    }
    else if (_escapedCapacity < wanted)
    {
        char* fresh = new char[static_cast<size_t>(wanted)]();
        std::memcpy(fresh, _escaped, static_cast<size_t>(_escapedCapacity));
        delete[] _escaped;
        _escaped = fresh;
        _escapedCapacity = wanted;
    }
    _escapedLength = 0;
    _escaped[0] = '\0';
    for (int i = 0; i < _rawLength && _raw[i] != '\0'; ++i)
        AppendXmlChar(static_cast<unsigned char>(_raw[i]));
}

void XmlAttributeValueString2::AppendXmlChar(unsigned char c)
{
    switch (c)
    {
    // Line breaks become references because a parser turns a literal one in an attribute value
    // into a space.
    case '\n': AppendText("&#xA;", 5); return;
    case '\r': AppendText("&#xD;", 5); return;
    case '"': AppendText("&quot;", 6); return;
    case '&': AppendText("&amp;", 5); return;
    case '\'': AppendText("&apos;", 6); return;
    case '<': AppendText("&lt;", 4); return;
    case '>': AppendText("&gt;", 4); return;
    default: break;
    }
    if (IsForbiddenControl(c))
        return;
    // A single byte keeps one spare byte besides the terminator.
    while (_escapedLength + 2 >= _escapedCapacity)
        ExpandBuffer();
    _escaped[_escapedLength++] = static_cast<char>(c);
    _escaped[_escapedLength] = '\0';
}

void XmlAttributeValueString2::AppendText(char const* text, int length)
{
    // The terminator is counted in: with a capacity of 128, five bytes still fit at length 122,
    // but at 123 the buffer doubles to 256.
    while (_escapedLength + length + 1 > _escapedCapacity)
        ExpandBuffer();
    std::memcpy(_escaped + _escapedLength, text, static_cast<size_t>(length));
    _escapedLength += length;
    _escaped[_escapedLength] = '\0';
}

void XmlAttributeValueString2::ExpandBuffer()
{
    int capacity = std::max(_escapedCapacity * 2, 128);
    char* fresh = new char[static_cast<size_t>(capacity)]();
    if (_escaped)
        std::memcpy(fresh, _escaped, static_cast<size_t>(_escapedLength) + 1);
    delete[] _escaped;
    _escaped = fresh;
    _escapedCapacity = capacity;
}

} // namespace Qorva
