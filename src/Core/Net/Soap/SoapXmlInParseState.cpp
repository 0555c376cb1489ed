// The XML reader's parse: a state machine over the characters of the document that makes the
// tags, elements and attributes.
#include "Core/Net/Soap/SoapXmlInDocument.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

#include "Core/Framework/XTrace.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

const StaticString _xmlns("xmlns");
const StaticString _endOfFileText("Xml Parsing exception:  Unexpected end of file.");

// The mode names the handler that Parse runs next. BeginTag is the one mode whose handler reads no
// character, because the '<' was already consumed by the text run it ended.
enum ReadMode : int32_t
{
    FindNextTag = 0,
    AttributeValueDouble = 1,
    ParseAttributes = 2,
    AttributeValueDoubleEscape = 3,
    ParseValueEscape = 4,
    ParseValue = 5,
    StartTag = 6,
    CommentsOrCdata = 7,
    CdataValue = 8,
    CdataValueEscape = 9,
    Attribute = 10,
    Cdata = 11,
    BeginTag = 12,
    AttributeValueSingle = 13,
    AttributeValueSingleEscape = 14,
};

// The character is taken as a signed value, so bytes above 127 are neither blanks nor letters.
inline bool IsSpace(char c)
{
    signed char s = static_cast<signed char>(c);
    // The sign is tested before widening, since a negative value would turn into a large,
    // unrelated wide character.
    return s >= 0 && std::iswspace(static_cast<wint_t>(s)) != 0;
}

inline bool IsAlnum(char c)
{
    signed char s = static_cast<signed char>(c);
    return s >= 0 && std::iswalnum(static_cast<wint_t>(s)) != 0;
}

} // namespace

soapXmlInDocument::ParseState::UnexpectedEndOfFile::UnexpectedEndOfFile(int32_t index)
    : soapXmlInException(_endOfFileText)
{
    _index = index;
    _reason = String("the text ends before its root element is closed");
    XTrace::Error(_endOfFileText);
}

soapXmlInDocument::ParseState::UnexpectedEndOfFile::~UnexpectedEndOfFile() = default;

soapXmlInDocument::ParseState::Tag::Tag()
    : _kind(Unknown), _parent(nullptr), _start(-1), _end(-1), _element(nullptr), _next(nullptr)
{
}

soapXmlInDocument::ParseState::Tag::~Tag()
{
    // The tag owns its element, so the element tree lives no longer than the tags that made it.
    delete _element;
    _element = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parse state

soapXmlInDocument::ParseState::ParseState(soapXmlInDocument* document)
    : _document(document), _current(nullptr), _escape{}, _escapeLength(0), _referenceValue(0), _referenceDigits(0),
      _char(0), _mode(FindNextTag), _running(true), _tokenLength(0), _tokenStart(0), _prefixSeen(false),
      _attribute(nullptr), _token(256)
{
}

soapXmlInDocument::ParseState::~ParseState() = default;

// Runs one handler per turn until TagComplete sees the root element close and clears _running.
// Text after the root's closing '>' is therefore never read, and a further call on the same state
// throws.
void soapXmlInDocument::ParseState::Parse()
{
    if (!_running)
        throw soapXmlInException("Cannot reuse the soapXmlInDocument for multiple messages!");
    while (_running) {
        switch (_mode) {
        case FindNextTag: ReadModeFindNextTag(); break;
        case AttributeValueDouble: ReadModeAttributeValue('"', AttributeValueDoubleEscape); break;
        case ParseAttributes: ReadModeParseAttributes(); break;
        case AttributeValueDoubleEscape: EntityStep(AttributeValueDouble); break;
        case ParseValueEscape: EntityStep(ParseValue); break;
        case ParseValue: ReadModeParseValue(); break;
        case StartTag: ReadModeStartTag(); break;
        case CommentsOrCdata: ReadModeCommentsOrCdata(); break;
        case CdataValue: ReadModeCdataValue(); break;
        case CdataValueEscape: ReadModeCdataValueEscape(); break;
        case Attribute: ReadModeAttribute(); break;
        case Cdata: ReadCdataMarker(); break;
        case BeginTag: BeginNewTag(); break;
        case AttributeValueSingle: ReadModeAttributeValue('\'', AttributeValueSingleEscape); break;
        case AttributeValueSingleEscape: EntityStep(AttributeValueSingle); break;
        default: ThrowParsingError();
        }
    }
}

// Either _char holds a fresh character or an exception leaves the parse, so handlers need not test
// the result. _running is cleared first, which makes a later Parse call refuse to go on.
bool soapXmlInDocument::ParseState::Next()
{
    if (!_document->ReadChar(_char)) {
        _running = false;
        throw UnexpectedEndOfFile(_document->_position);
    }
    return true;
}

// With a reason given, that text is reported; otherwise the reason describes the current _char,
// printed as itself when it is visible ASCII and as hexadecimal when not. A space, for example, is
// shown as 0x20.
void soapXmlInDocument::ParseState::ThrowParsingError(const char* reason)
{
    FixedString text("Xml Parsing Exception at index {0,n}", FormatArgs(static_cast<int>(_document->_position)));
    XTrace::Error(text);
    soapXmlInException error(text);
    error._index = _document->_position;
    if (reason != nullptr) {
        error._reason = String(reason);
    } else {
        // One byte of the document only: it may hold secrets (a meta tag's private key).
        unsigned char const byte = static_cast<unsigned char>(_char);
        char shown[32];
        if (byte > 0x20 && byte < 0x7F)
            std::snprintf(shown, sizeof shown, "an unexpected '%c'", byte);
        else
            std::snprintf(shown, sizeof shown, "an unexpected byte 0x%02X", byte);
        error._reason = String(shown);
    }
    throw error;
}

void soapXmlInDocument::ParseState::ThrowNestingError()
{
    FixedString text("Xml Parsing Exception at index {0,n}: elements nested deeper than {1,n}",
                     FormatArgs(static_cast<int>(_document->_position), static_cast<int>(MaxDepth)));
    XTrace::Error(text);
    soapXmlInException error(text);
    error._index = _document->_position;
    error._reason = String(FixedString("elements nested deeper than {0,n}", FormatArgs(static_cast<int>(MaxDepth))));
    throw error;
}

// _tokenLength counts bytes, not characters: a character reference that becomes three UTF-8 bytes
// adds three.
void soapXmlInDocument::ParseState::AppendToken(char c)
{
    _token.Append(c);
    ++_tokenLength;
}

void soapXmlInDocument::ParseState::ClearToken()
{
    _token.Clear();
    _tokenLength = 0;
    _tokenStart = 0;
}

// Starts a tag at the current position, which must still be that of its first character, and makes
// it _current. The parent follows from the tag before: after a start tag it is that tag, after an
// end tag the parent of the element just closed, and otherwise the same parent as before. In
// <a><b></b><c/></a>, the tag </b> has b as its parent, so c gets b's parent, a.
void soapXmlInDocument::ParseState::BeginNewTag()
{
    // The parent has to be settled before the clean-up below, which may drop the tag it is derived
    // from.
    Tag* parent = nullptr;
    if (_current) {
        switch (_current->_kind) {
        case Tag::Start: parent = _current; break;
        case Tag::End:
            if (!_current->_parent)
                throw soapXmlInException("Parent tag is null!");
            parent = _current->_parent->_parent;
            break;
        default: parent = _current->_parent; break;
        }
    }

    // Only tags that own an element are kept: end tags, text runs, comments and declarations
    // are finished with once the next tag knows its parent, and keeping them would triple the
    // memory of markup-dense documents.
    if (_current && _current->_kind != Tag::Start && _current->_kind != Tag::EmptyElement) {
        List<Tag>& tags = _document->_tags;
        if (tags.Count() > 0 && tags[tags.Count() - 1] == _current) {
            tags.RemoveAt(tags.Count() - 1);
            // The dropped tag must not be linked to, so _current steps back to the last kept tag.
            // That one serves just for the _next link, as the parent is already known.
            _current = tags.Count() > 0 ? tags[tags.Count() - 1] : nullptr;
        }
    }

    auto* tag = new Tag();
    tag->_parent = parent;
    // _position is the index of the character last read, here the '<' or the first character of a
    // text run. The raw source range of an element starts from it.
    tag->_start = _document->_position;
    _document->_tags.Add(tag);
    if (_current)
        _current->_next = tag;
    _current = tag;

    // Every new tag begins as markup with an empty token; a caller that starts a text run
    // overrides the mode afterwards.
    _mode = StartTag;
    ClearToken();
    _prefixSeen = false;
}

// Blanks between tags are skipped without making a tag, so whitespace-only content leaves an
// element's value null. A text run thus loses its leading blanks but keeps the trailing ones.
void soapXmlInDocument::ParseState::ReadModeFindNextTag()
{
    Next();
    if (IsSpace(_char))
        return;
    if (_char == '<') {
        BeginNewTag();
        return;
    }
    // Text before the first tag has nothing it could belong to.
    if (!_current)
        ThrowParsingError();

    // A text run: BeginNewTag chooses its parent and places it; it only differs in kind and mode.
    BeginNewTag();
    _current->_kind = Tag::Text;
    if (_char == '&') {
        // The '&' goes into the escape buffer instead of the token, since it is not yet known
        // whether a valid reference follows.
        _escape[0] = '&';
        _escapeLength = 1;
        _mode = ParseValueEscape;
    } else {
        AppendToken(_char);
        _mode = ParseValue;
    }
}

void soapXmlInDocument::ParseState::ReadModeParseValue()
{
    Next();
    if (_char == '<') {
        // The token must be copied before TagComplete, which clears it.
        _current->_value = _token;
        // The '<' just read belongs to the next tag, so BeginTag starts that tag at once;
        // FindNextTag would read past it.
        TagComplete(BeginTag);
    } else if (_char == '&') {
        _escape[0] = '&';
        _escapeLength = 1;
        _mode = ParseValueEscape;
    } else {
        AppendToken(_char);
    }
}

// Serves both quote styles: the quote that opened the value ends it and the other one is plain
// text. '<' and '>' are also taken as they come. The escape mode passed in must be the one that
// returns to the same quote style.
void soapXmlInDocument::ParseState::ReadModeAttributeValue(char quote, int escapeMode)
{
    Next();
    if (_char == quote) {
        if (_attribute)
            _attribute->_value = _token;
        ClearToken();
        _attribute = nullptr;
        _mode = ParseAttributes;
    } else if (_char == '&') {
        _escape[0] = '&';
        _escapeLength = 1;
        _mode = escapeMode;
    } else {
        AppendToken(_char);
    }
}

// Takes one character of a reference per call and collects it in _escape, which already holds the
// '&'. At ';' the buffer is converted and the parse returns to valueMode, the text or attribute
// value it came from.
void soapXmlInDocument::ParseState::EntityStep(int valueMode)
{
    Next();
    // The length is tested first because _escape[1] may still hold a '#' from an earlier
    // reference.
    if (_escapeLength >= 2 && _escape[1] == '#') {
        CharacterReferenceStep(valueMode);
        return;
    }
    // The longest known references, "&quot;" and "&apos;", are six characters with their ';'. So
    // "&abc;" reaches the conversion and is an error, while "&abcde;" has six characters stored
    // without a ';' and stays as text once the seventh arrives.
    if (_escapeLength >= 6) {
        // Too long to be one of the five references: kept as literal text.
        for (int i = 0; i < _escapeLength; ++i)
            AppendToken(_escape[i]);
        AppendToken(_char);
        _escapeLength = 0;
        _mode = valueMode;
        return;
    }
    _escape[_escapeLength++] = _char;
    if (_escapeLength == 2 && _char == '#') {
        // Both counters restart here, or digits of an earlier reference would leak into this one.
        _referenceValue = 0;
        _referenceDigits = 0;
        return;
    }
    if (_char == ';') {
        ConvertEscapeBuffer();
        _escapeLength = 0;
        _mode = valueMode;
    }
}

// "&#" digits ";" or "&#x" hexadecimal digits ";", as XML has them; anything else there is an
// error, never text: a reference kept as its characters would be a value the writer never meant.
void soapXmlInDocument::ParseState::CharacterReferenceStep(int valueMode)
{
    // Digits go into _referenceValue and not into the buffer, so the length stays 2 for "&#" and
    // becomes 3 just when an 'x' is stored. For "&#x41;" the value grows from 4 to 4 * 16 + 1 =
    // 65, the letter 'A'.
    bool const hex = _escapeLength == 3;
    // The 'x' counts directly after '#' only; later, or as a capital 'X', it falls through to the
    // digit test and is an error.
    if (!hex && _referenceDigits == 0 && _char == 'x') {
        _escape[_escapeLength++] = 'x';
        return;
    }
    if (_char == ';') {
        if (_referenceDigits == 0)
            ThrowParsingError("a character reference without digits");
        uint32_t const code = _referenceValue;
        // The gaps in these ranges are the control characters other than tab, line feed and
        // carriage return, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF.
        bool const allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed)
            ThrowParsingError("a character reference to a character XML does not allow");
        AppendCharacter(code);
        _escapeLength = 0;
        _mode = valueMode;
        return;
    }
    uint32_t digit = 0;
    if (_char >= '0' && _char <= '9')
        digit = static_cast<uint32_t>(_char - '0');
    else if (hex && _char >= 'a' && _char <= 'f')
        digit = static_cast<uint32_t>(_char - 'a' + 10);
    else if (hex && _char >= 'A' && _char <= 'F')
        digit = static_cast<uint32_t>(_char - 'A' + 10);
    else
        ThrowParsingError("a character reference that is not a number");
    // Leading zeros are allowed however many; the value is bounded as it grows.
    _referenceValue = _referenceValue * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps the arithmetic from wrapping: the largest value that passes,
    // 0x10FFFF, times 16 plus 15 is still far below the 32-bit limit.
    if (_referenceValue > 0x10FFFF)
        ThrowParsingError("a character reference to a character XML does not allow");
    ++_referenceDigits;
}

// UTF-8, the encoding of every text the reader hands on.
void soapXmlInDocument::ParseState::AppendCharacter(uint32_t code)
{
    if (code < 0x80) {
        AppendToken(static_cast<char>(code));
    } else if (code < 0x800) {
        AppendToken(static_cast<char>(0xC0 | (code >> 6)));
        AppendToken(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        AppendToken(static_cast<char>(0xE0 | (code >> 12)));
        AppendToken(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        AppendToken(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        AppendToken(static_cast<char>(0xF0 | (code >> 18)));
        AppendToken(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        AppendToken(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        AppendToken(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Compares the whole buffer, including '&' and ';', byte for byte, so "&AMP;" is unknown and an
// error. The replacement goes straight into the token and is not scanned again: "&amp;lt;" yields
// the text "&lt;".
void soapXmlInDocument::ParseState::ConvertEscapeBuffer()
{
    static const struct
    {
        const char* reference;
        char character;
    } entities[] = {
        {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
    };
    std::string_view stored(_escape, static_cast<size_t>(_escapeLength));
    for (const auto& entity : entities) {
        if (stored == entity.reference) {
            AppendToken(entity.character);
            return;
        }
    }
    ThrowParsingError("an unknown entity reference");
}

// Runs between attributes, after the tag name has been stored. It finishes the tag at "/>", "?>"
// or '>', or starts an attribute at the first letter or digit.
void soapXmlInDocument::ParseState::ReadModeParseAttributes()
{
    Next();
    if (IsSpace(_char))
        return;
    switch (_char) {
    case '/':
        // Just a start tag may turn into an empty element; an end tag or a declaration with '/'
        // here is an error.
        if (_current->_kind != Tag::Start)
            ThrowParsingError();
        _current->_kind = Tag::EmptyElement;
        // The '>' must follow directly, so "/ >" is rejected.
        Next();
        if (_char != '>')
            ThrowParsingError();
        TagComplete(FindNextTag);
        return;
    case '?':
        if (_current->_kind != Tag::Declaration)
            ThrowParsingError();
        Next();
        if (_char != '>')
            ThrowParsingError();
        TagComplete(FindNextTag);
        return;
    case '>': TagComplete(FindNextTag); return;
    default: break;
    }
    if (!IsAlnum(_char))
        ThrowParsingError();
    // The attribute joins the tag before it has a name or value; _attribute keeps hold of it until
    // the closing quote fills in the value.
    auto* attribute = new xmlAttribute();
    _current->_attributes.Add(attribute);
    _attribute = attribute;
    ClearToken();
    _prefixSeen = false;
    // The character that revealed the attribute is the first of its name and would be lost
    // otherwise.
    AppendToken(_char);
    _mode = Attribute;
}

// Collects the name up to '=', with at most one ':' that must follow a non-empty prefix. For
// xmlns:s="u" the prefix becomes "xmlns", the name "s", and the value handler later stores "u".
void soapXmlInDocument::ParseState::ReadModeAttribute()
{
    Next();
    if (_char == '=') {
        if (_tokenLength == 0)
            ThrowParsingError();
        _attribute->_name = _token;
        ClearToken();
        // The opening quote has to come right after '='; a blank there is an error.
        Next();
        if (_char == '"')
            _mode = AttributeValueDouble;
        else if (_char == '\'')
            _mode = AttributeValueSingle;
        else
            ThrowParsingError();
        return;
    }
    if (_char == ':') {
        if (_prefixSeen || _tokenLength == 0)
            ThrowParsingError();
        _attribute->_prefix = _token;
        _prefixSeen = true;
        ClearToken();
        return;
    }
    AppendToken(_char);
}

// Reads a tag from behind its '<' to the end of its name. The kind starts as Unknown and is fixed
// by the first telling character: '?' makes a declaration, '/' an end tag, and a name character a
// start tag.
void soapXmlInDocument::ParseState::ReadModeStartTag()
{
    Next();
    // Stays true after a leading '/' or '?', as neither enters the token. A second one is then
    // caught by the test for Unknown. A prefix clears the token, so _prefixSeen is needed to tell
    // "s:" from nothing read yet.
    bool beforeName = _tokenLength == 0 && !_prefixSeen;
    if (beforeName) {
        switch (_char) {
        case '!': _mode = CommentsOrCdata; return;
        case '?':
            if (_current->_kind != Tag::Unknown)
                ThrowParsingError();
            _current->_kind = Tag::Declaration;
            return;
        case '/':
            if (_current->_kind != Tag::Unknown)
                ThrowParsingError();
            _current->_kind = Tag::End;
            return;
        case '>': ThrowParsingError();
        default: break;
        }
    }
    if (IsSpace(_char)) {
        if (_tokenLength == 0)
            ThrowParsingError();
        _current->_name = _token;
        _mode = ParseAttributes;
        return;
    }
    if (!beforeName) {
        if (_char == '/') {
            // In <a/> the '/' changes the kind while the name stays in the token; the '>' that
            // follows stores the name and completes the element.
            if (_current->_kind == Tag::Start)
                _current->_kind = Tag::EmptyElement;
            else if (_current->_kind == Tag::End)
                ThrowParsingError();
            return;
        }
        if (_char == '>') {
            if (_tokenLength == 0)
                ThrowParsingError();
            _current->_name = _token;
            TagComplete(FindNextTag);
            return;
        }
    }
    // What was read so far turns out to be the prefix: <s:Body> stores "s" and collects "Body" as
    // the name.
    if (_char == ':') {
        _current->_prefix = _token;
        _prefixSeen = true;
        ClearToken();
        return;
    }
    if (!IsAlnum(_char) && _char != '-')
        ThrowParsingError();
    // End tags and declarations already have their kind and keep it when their name begins.
    if (_current->_kind == Tag::Unknown) {
        _current->_kind = Tag::Start;
        _tokenStart = _document->_position;
    }
    AppendToken(_char);
}

// Expects the rest of the marker after "<![" and reads its six characters in one go; any
// difference is an error.
void soapXmlInDocument::ParseState::ReadCdataMarker()
{
    static const char marker[] = "CDATA[";
    for (int i = 0; i < 6; ++i) {
        Next();
        if (_char != marker[i])
            ThrowParsingError();
    }
    ClearToken();
    // Marked as text so that TagComplete hands the content to the parent element just as for an
    // ordinary text run.
    _current->_kind = Tag::Text;
    _mode = CdataValue;
}

// Decides by the character after "<!". Skipped markup does not go through TagComplete: its tag
// keeps the kind Unknown, and the next BeginNewTag takes over its parent and drops it.
void soapXmlInDocument::ParseState::ReadModeCommentsOrCdata()
{
    Next();
    if (_char == '[') {
        ReadCdataMarker();
        return;
    }
    // Comments and document type declarations end at their first '>'.
    while (_char != '>')
        Next();
    _mode = FindNextTag;
}

// References are not decoded here, so '&' and '<' are plain characters; a ']' alone is held back,
// as it may begin the end marker.
void soapXmlInDocument::ParseState::ReadModeCdataValue()
{
    Next();
    if (_char == ']') {
        _escape[0] = ']';
        _escapeLength = 1;
        _mode = CdataValueEscape;
    } else {
        AppendToken(_char);
    }
}

// _escapeLength tells how many brackets are held back. In "a]b" the 'b' shows that the bracket was
// content, so both go into the token; after two brackets a '>' ends the section and stores the
// value.
void soapXmlInDocument::ParseState::ReadModeCdataValueEscape()
{
    Next();
    if (_escapeLength == 1) {
        if (_char == ']') {
            _escape[_escapeLength++] = ']';
            return;
        }
        AppendToken(']');
        AppendToken(_char);
        _escapeLength = 0;
        _mode = CdataValue;
        return;
    }
    if (_char == '>') {
        _escapeLength = 0;
        _current->_value = _token;
        TagComplete(FindNextTag);
        return;
    }
    AppendToken(']');
    AppendToken(']');
    AppendToken(_char);
    _escapeLength = 0;
    _mode = CdataValue;
}

// Builds the element for a start or empty tag and links it into the tree. The order matters: the
// element's own declarations must be in force before any prefix is looked up, because <s:a
// xmlns:s="u"> uses the prefix it declares itself.
void soapXmlInDocument::ParseState::CompleteElement(Tag* tag)
{
    xmlElement* parentElement = nullptr;
    if (tag->_parent) {
        parentElement = tag->_parent->_element;
        if (!parentElement)
            ThrowParsingError();
    }

    auto* element = new xmlElement(_document);
    tag->_element = element;
    if (parentElement) {
        element->_parent = parentElement;
        parentElement->_children.Add(element);
    } else {
        // No parent tag means this is the outermost element.
        _document->_root = element;
    }
    // The start tag's own copy is not needed again (end tags compare with the element's).
    element->_name.Adopt(tag->_name);
    _document->AddAnyNamespaceAttributes(NeverNull<xmlElement>(element), tag->_attributes);
    // A null scope is pushed as well, so the stack has one entry per open element. That makes its
    // count the nesting depth and lets each closing tag remove exactly one entry.
    _document->_scopeStack.Add(element->_scope);
    // Consumers walk the tree recursively; a bound keeps a hostile document from exhausting
    // their stack.
    if (_document->_scopeStack.Count() > MaxDepth)
        ThrowNestingError();

    xmlNamespace* ns = _document->FindNamespace(tag->_prefix).ptr();
    // A prefix that resolves to nothing falls back to the parent's namespace, and at the root to
    // the shared Empty one, so _namespace is never null.
    if (!ns)
        ns = parentElement ? parentElement->_namespace : &xmlNamespace::Empty;
    element->_namespace = ns;
    for (xmlAttribute* attribute : tag->_attributes) {
        // Prefixed declarations such as xmlns:s are not resolved and keep a null namespace.
        if (attribute->_prefix == _xmlns)
            continue;
        // An attribute without a prefix takes the namespace of its element; one with an undeclared
        // prefix gets null.
        attribute->_namespace = attribute->_prefix.empty() ? ns : _document->FindNamespace(attribute->_prefix).ptr();
    }
}

// Called once the last character of a tag or text run has been read. Finishes _current according
// to its kind, then either ends the parse or sets the mode for what follows. Callers must have
// stored the token's content beforehand, as it is cleared first.
void soapXmlInDocument::ParseState::TagComplete(int nextMode)
{
    ClearToken();
    _prefixSeen = false;
    _attribute = nullptr;

    Tag* tag = _current;
    xmlElement* closed = nullptr;
    switch (tag->_kind) {
    case Tag::Text:
        tag->_end = _document->_position;
        // The value replaces an earlier one, so the last run wins: in <a>x<b/>y</a> the value of a
        // ends as "y". Text outside any element is dropped.
        if (tag->_parent && tag->_parent->_element)
            tag->_parent->_element->_value.Adopt(tag->_value);
        break;
    case Tag::Start: CompleteElement(tag); break;
    case Tag::EmptyElement:
        CompleteElement(tag);
        tag->_end = _document->_position;
        // An empty element has no end tag, so the scope that CompleteElement pushed is removed
        // right here.
        if (_document->_scopeStack.Count() > 0)
            _document->_scopeStack.RemoveAt(_document->_scopeStack.Count() - 1);
        tag->_element->_rawStart = tag->_start;
        // Both positions are inclusive, hence the + 1: <a/> from index 10 to 13 has length 4.
        tag->_element->_rawLength = tag->_end - tag->_start + 1;
        closed = tag->_element;
        break;
    case Tag::End: {
        tag->_end = _document->_position;
        // BeginNewTag made the innermost open start tag the parent of this end tag, so the parent
        // is the tag to be closed.
        Tag* open = tag->_parent;
        // An end tag with nothing open, or one whose local name differs, stops the parse before
        // any position is written.
        if (!open || !open->_element || !(open->_element->_name == tag->_name))
            ThrowParsingError("an end tag that does not close the open element");
        open->_end = tag->_end;
        // The range runs from the '<' of the start tag to the '>' of the end tag, so it includes
        // all nested content.
        open->_element->_rawStart = open->_start;
        open->_element->_rawLength = tag->_end - open->_start + 1;
        if (_document->_scopeStack.Count() > 0)
            _document->_scopeStack.RemoveAt(_document->_scopeStack.Count() - 1);
        closed = open->_element;
        break;
    }
    default: tag->_end = _document->_position; break;
    }

    // A closed element without a parent is the root, so the document is complete. _mode is left
    // alone then, because the loop in Parse ends before using it.
    if (closed && !closed->_parent)
        _running = false;
    else
        _mode = nextMode;
}

} // namespace Qorva
