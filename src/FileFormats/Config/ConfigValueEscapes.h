// The configuration file's own escapes for values that XML 1.0 cannot carry. A host's name, its
// address or the user's ssh command line may hold any byte: one that is not part of well-formed
// UTF-8, a control character (C0, DEL, C1), or U+FFFE/U+FFFF. Character references cannot carry
// them, and the XML writer drops C0 bytes. A file that holds such a value is written with every
// value escaped (a backslash doubled, such a byte as \xNN) and carries the root attribute
// `escapes="backslash"`; every other file is written byte for byte as before and read as it always
// was, so the files of earlier releases keep their meaning.
#pragma once

#include <cstddef>
#include <string>

#include "Core/Net/Soap/SoapXmlOutDocument.h"

namespace Qorva {

class IString;

namespace ConfigValueEscapes {

// The root attribute that marks an escaped file, and its value.
extern char const* const AttributeName;
extern char const* const AttributeValue;

// Whether the value holds a byte or character that XML 1.0 cannot carry unchanged.
bool Needed(char const* bytes, size_t count);
// Every such byte as \xNN (upper-case hex), every backslash doubled, all else unchanged.
std::string Escape(char const* bytes, size_t count);
// The reverse of Escape. A backslash not followed by a backslash or by x and two hex digits is
// kept as it stands, so a hand-edited value reads as typed.
std::string Unescape(char const* bytes, size_t count);

} // namespace ConfigValueEscapes

// Writes a configuration. Plain: the values as every release wrote them, noting whether one
// needed escapes. Escaping: every value through ConfigValueEscapes::Escape, then the XML entities.
class ConfigOutDocument : public soapXmlOutDocument
{
public:
    explicit ConfigOutDocument(bool escaping) : _escaping(escaping), _escapesNeeded(false) {}

    void EncodeValue(IString const& text, FixedString& out) override;

    bool Escaping() const { return _escaping; }
    bool EscapesNeeded() const { return _escapesNeeded; }

private:
    bool const _escaping;
    bool _escapesNeeded;
};

} // namespace Qorva
