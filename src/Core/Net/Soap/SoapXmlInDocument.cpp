/*
 * Supplies the XML parser with input characters and keeps what the parse builds: the tags, the
 * namespace scopes and the root element. Parse hands control to a ParseState, and ReadChar gives
 * out one character at a time from either an owned text or a borrowed buffer chain.
 * AddAnyNamespaceAttributes moves an element's namespace declarations into its scope, and
 * FindNamespace searches the stack of such scopes. Nothing here rewinds the input, so a document
 * serves one parse.
 */
#include "Core/Net/Soap/SoapXmlInDocument.h"

#include <string>

#include "Core/Encoding/Convert.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

const StaticString _xmlns("xmlns");

} // namespace

// ---------------------------------------------------------------------------------------------
// Exceptions

soapXmlInDocument::soapXmlInException::soapXmlInException(const IString& text) : Exception(string_span()), _text(text)
{
}

soapXmlInDocument::soapXmlInException::soapXmlInException(const char* text) : Exception(string_span()), _text(text) {}

soapXmlInDocument::soapXmlInException::~soapXmlInException() = default;

// ---------------------------------------------------------------------------------------------
// Document

soapXmlInDocument::soapXmlInDocument(NeverNullTransfer<FixedString> const& text)
    : _root(nullptr), _text(text.ptr()), _position(-1), _chain(nullptr), _keepRaw(false), _rawText(64),
      _textLimit(text->GetCapacity() - 1)
{
}

// Only the chain's address is kept and the destructor does not delete it, so the chain must
// outlive the parse.
soapXmlInDocument::soapXmlInDocument(SocketBufferChain& chain, bool keepRaw)
    : _root(nullptr), _text(nullptr), _position(-1), _chain(&chain), _keepRaw(keepRaw), _rawText(keepRaw ? 65536 : 64),
      _textLimit(0)
{
}

soapXmlInDocument::~soapXmlInDocument()
{
    // The root belongs to one of the tags, so it is dropped here and not deleted by itself.
    _root = nullptr;
    _tags.Clear();
    delete _text;
    _text = nullptr;
}

void soapXmlInDocument::Parse()
{
    ParseState state(this);
    state.Parse();
}

bool soapXmlInDocument::ReadChar(char& c)
{
    // The position starts at -1, so the first call reads index 0. It also advances on a failed
    // read: after a text of 5 characters it is 5, the input's length.
    ++_position;
    if (_chain) {
        int byte = _chain->GetByte();
        if (byte < 0) {
            c = 0;
            return false;
        }
        c = static_cast<char>(byte);
        if (_keepRaw)
            _rawText.Append(c);
        return true;
    }
    // A zero byte in the input also gives c = 0, so the end shows only in the return value.
    if (_text && _position < _textLimit) {
        c = _text->GetPtr()[_position];
        return true;
    }
    c = 0;
    return false;
}

CanBeNull<xmlNamespace> soapXmlInDocument::FindNamespace(IString const& prefix)
{
    // Searched from the innermost element outwards, so a prefix declared again hides the outer
    // declaration.
    for (int i = _scopeStack.Count() - 1; i >= 0; --i) {
        xmlNamespaceStackScope* scope = _scopeStack[i];
        if (scope == nullptr)
            continue;
        if (xmlNamespace* ns = scope->Find(prefix))
            return CanBeNull<xmlNamespace>(ns);
    }
    return CanBeNull<xmlNamespace>(nullptr);
}

void soapXmlInDocument::AddAnyNamespaceAttributes(NeverNull<xmlElement> const& element, List<xmlAttribute>& attributes)
{
    for (xmlAttribute* attribute : attributes) {
        if (attribute->_prefix == _xmlns) {
            auto* ns = new xmlNamespace(StaticString::EmptyString, attribute->_name);
            ns->uri.Adopt(attribute->_value);
            // The scope is made on the first declaration, so an element without any keeps a null
            // one.
            if (element->_scope == nullptr)
                element->_scope = new xmlNamespaceStackScope();
            element->_scope->AddNamespace(NeverNullTransfer<xmlNamespace>(ns));
            // A prefixed declaration is not indexed as an attribute; a plain xmlns is, with its
            // value emptied.
            continue;
        }
        if (attribute->_prefix.empty() && attribute->_name == _xmlns) {
            auto* ns = new xmlNamespace(StaticString::EmptyString, StaticString::EmptyString);
            ns->uri.Adopt(attribute->_value);
            attribute->_value.Copy("");
            if (element->_scope == nullptr)
                element->_scope = new xmlNamespaceStackScope();
            element->_scope->SetDefaultNamespace(NeverNullTransfer<xmlNamespace>(ns));
        }
        attribute->_element = element.ptr();
        xmlAttribute* first = nullptr;
        // The index uses the local name alone: with a:id and b:id, the first is indexed under id
        // and the second joins its _sameName list.
        if (element->_attributes.TryGetItem(attribute->_name, first))
            first->_sameName.push_back(attribute);
        else
            element->_attributes.Add(attribute->_name, attribute);
    }
}

// Text without a number also gives 0, so a caller cannot tell it from a real "0".
int32_t soapXmlInDocument::GetInt32(IString const& text)
{
    return Convert::GetInt32(text);
}

uint32_t soapXmlInDocument::GetUInt32(IString const& text)
{
    return Convert::GetUInt32(text);
}

int64_t soapXmlInDocument::GetInt64(IString const& text)
{
    return Convert::GetInt64(text);
}

uint64_t soapXmlInDocument::GetUInt64(IString const& text)
{
    return Convert::GetUInt64(text);
}

double soapXmlInDocument::GetDouble(IString const& text)
{
    return Convert::GetDouble(text);
}

bool soapXmlInDocument::GetBool(IString const& text)
{
    return Convert::GetBool(text);
}

} // namespace Qorva
