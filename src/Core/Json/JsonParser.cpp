#include "Core/Json/JsonParser.h"

#include <memory>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Encoding/Convert.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

bool Json::ParsingStateBase::OnNextChar(char)
{
    return true;
}

bool Json::ParsingStateBase::OnEof()
{
    XTrace::Error("Unexpected end of JSON document");
    return false;
}

// ---- states ----

class Json::Parser::RootDocumentReadyState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override;
};

class Json::Parser::TraceRestOfStringState : public Json::ParsingStateBase
{
public:
    explicit TraceRestOfStringState(Parser* parser) : ParsingStateBase(parser), _text(1024) {}
    bool OnNextChar(char c) override
    {
        // Bounded: a hostile reply can be as long as it likes, the log line is not.
        if (_text.GetLength() < Parser::MaxTracedBytes)
            _text.Append(c);
        return true;
    }
    bool OnEof() override
    {
        XTrace::Info(string_span(_text));
        return false;
    }

private:
    StringCat _text;
};

class Json::Parser::RootDocumentCloseState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        if (IsAsciiWhitespace(c))
            return true;
        XTrace::Error("Unexpected characters after root document.");
        return false;
    }
    bool OnEof() override { return true; }
};

class Json::Parser::ReadyForPropertiesState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        if (IsAsciiWhitespace(c) || c == ',')
            return true;
        if (c == '"') {
            p._state = State(p._readingPropertyName);
            return true;
        }
        if (c == '}') {
            p._state = p.CloseContainer();
            return true;
        }
        XTrace::Error("Invalid character in property name");
        return false;
    }
};

class Json::Parser::ReadingPropertyNameState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        if (c == '"') {
            p.FlushHighSurrogate();
            p._pending = p._current->AddChildProperty(p._token).ptr();
            p._token.Clear();
            p._state = State(p._readingPropertyColon);
            return true;
        }
        if (c == '\\') {
            p._state = State(p._readingPropertyEscapedName);
            return true;
        }
        p.AppendToken(c);
        return true;
    }
};

// After a backslash in a name, a value or an array value.
class Json::Parser::EscapeState : public Json::ParsingStateBase
{
public:
    EscapeState(Parser* parser, NeverNullTransferable<ParsingStateBase> const& back,
                NeverNullTransferable<ParsingStateBase> const& unicode)
        : ParsingStateBase(parser), _back(back), _unicode(unicode)
    {
    }
    bool OnNextChar(char c) override
    {
        _parser->DecodeEscape(c, State(_back), State(_unicode));
        return true;
    }

private:
    NeverNullTransferable<ParsingStateBase> const& _back;
    NeverNullTransferable<ParsingStateBase> const& _unicode;
};

class Json::Parser::ReadingPropertyColonState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        if (c == ':') {
            p._state = State(p._readingPropertyValue);
            return true;
        }
        if (IsAsciiWhitespace(c))
            return true;
        XTrace::Error("Unexpected character while looking for property colon.");
        return false;
    }
};

class Json::Parser::ReadingPropertyValueState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        p.Pending(); // throws when no node waits for a value
        if (IsAsciiWhitespace(c))
            return true;
        return p.StartValue(c, p._memberValueStates);
    }
};

// A string value up to its closing quote; the array form returns to the array, not the object.
class Json::Parser::ReadingPropertyStringValueState : public Json::ParsingStateBase
{
public:
    ReadingPropertyStringValueState(Parser* parser, NeverNullTransferable<ParsingStateBase> const& escaped,
                                    NeverNullTransferable<ParsingStateBase> const& done)
        : ParsingStateBase(parser), _escaped(escaped), _done(done)
    {
    }
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        p.Pending();
        if (c == '\\') {
            p._state = State(_escaped);
            return true;
        }
        if (c == '"') {
            p.FinishString();
            p._state = State(_done);
            return true;
        }
        p.AppendToken(c);
        return true;
    }

private:
    NeverNullTransferable<ParsingStateBase> const& _escaped;
    NeverNullTransferable<ParsingStateBase> const& _done;
};

// A number up to the byte after it; in an object '}' closes it, in an array ']'.
class Json::Parser::ReadingPropertyNumberValueState : public Json::ParsingStateBase
{
public:
    ReadingPropertyNumberValueState(Parser* parser, char close, NeverNullTransferable<ParsingStateBase> const& done)
        : ParsingStateBase(parser), _close(close), _done(done)
    {
    }
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        Json* pending = p.Pending();
        if (c == ',' || IsAsciiWhitespace(c)) {
            p.FinishNumber();
            p._state = State(_done);
            return true;
        }
        if (c == _close) {
            p.FinishNumber();
            p._state = p.CloseContainer();
            return true;
        }
        if (c == '.')
            pending->_type = TypeDouble;
        p._token.Append(c);
        return true;
    }

private:
    char _close;
    NeverNullTransferable<ParsingStateBase> const& _done;
};

// "true", "false" and "null", spelled exactly so, in an object or in an array.
class Json::Parser::LiteralState : public Json::ParsingStateBase
{
public:
    LiteralState(Parser* parser, StaticString const& literal, bool value, bool inArray)
        : ParsingStateBase(parser), _literal(literal), _value(value), _inArray(inArray)
    {
    }
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        Json* pending = p.Pending();
        int position = p._literalPosition;
        if (position < 0 || position >= _literal.GetLength() || c != _literal.GetPtr()[position]) {
            XTrace::Error("Unexpected value for non-string property.");
            return false;
        }
        p._literalPosition = ++position;
        if (position == _literal.GetLength()) {
            p._literalPosition = 0;
            if (pending->_type == TypeBool)
                pending->_boolValue = _value;
            p._state = _inArray ? State(p._readingPropertyArrayValue) : State(p._readyForProperties);
        }
        return true;
    }

private:
    StaticString const& _literal;
    bool _value;
    bool _inArray;
};

class Json::Parser::ReadingPropertyArrayValueState : public Json::ParsingStateBase
{
public:
    using ParsingStateBase::ParsingStateBase;
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        p.Pending(); // throws when no node waits for a value
        if (IsAsciiWhitespace(c) || c == ',')
            return true;
        if (c == ']') {
            p._state = p.CloseContainer();
            return true;
        }
        return p.StartValue(c, p._itemValueStates);
    }
};

// The four hexadecimal digits of a \u escape, in a name, a value or an array value.
class Json::Parser::ReadingUnicodeEscapeState : public Json::ParsingStateBase
{
public:
    ReadingUnicodeEscapeState(Parser* parser, NeverNullTransferable<ParsingStateBase> const& back)
        : ParsingStateBase(parser), _back(back)
    {
    }
    bool OnNextChar(char c) override
    {
        Parser& p = *_parser;
        int digit = HexDigitValue(c);
        if (digit < 0) {
            XTrace::Error("Invalid \\u escape in JSON string.");
            return false;
        }
        p._escapeValue = (p._escapeValue << 4) | static_cast<uint32_t>(digit);
        if (++p._escapeDigits == 4) {
            p.OnUnicodeEscape(p._escapeValue);
            p._state = State(_back);
        }
        return true;
    }

private:
    NeverNullTransferable<ParsingStateBase> const& _back;
};

bool Json::Parser::RootDocumentReadyState::OnNextChar(char c)
{
    Parser& p = *_parser;
    if (IsAsciiWhitespace(c))
        return true;
    if (c == '{') {
        p._state = State(p._readyForProperties);
        return true;
    }
    if (c == '[') {
        p._document->_type = TypeArray;
        p._pending = p._document;
        p._state = State(p._readingPropertyArrayValue);
        return true;
    }
    XTrace::Error("Expected '{{' in root document but got 0x{0,x}",
                  FormatArgs(static_cast<unsigned>(static_cast<unsigned char>(c))));
    p._state = State(p._traceRestOfString);
    return p._state->OnNextChar(c);
}

// ---- parser ----

Json::Parser::Parser(NeverNull<Json> const& root)
    : _document(root.ptr()), _current(root.ptr()), _pending(nullptr), _token(256), _literalPosition(0),
      _escapeDigits(0), _escapeValue(0), _highSurrogate(0), _state(nullptr),
      _rootDocumentReady(new RootDocumentReadyState(this)), _rootDocumentClose(new RootDocumentCloseState(this)),
      _readyForProperties(new ReadyForPropertiesState(this)), _readingPropertyName(new ReadingPropertyNameState(this)),
      _readingPropertyEscapedName(new EscapeState(this, _readingPropertyName, _readingUnicodeEscapeInName)),
      _readingPropertyColon(new ReadingPropertyColonState(this)),
      _readingPropertyValue(new ReadingPropertyValueState(this)),
      _readingPropertyStringValue(
          new ReadingPropertyStringValueState(this, _readingPropertyEscapedStringValue, _readyForProperties)),
      _readingPropertyEscapedStringValue(
          new EscapeState(this, _readingPropertyStringValue, _readingUnicodeEscapeInValue)),
      _readingPropertyNumberValue(new ReadingPropertyNumberValueState(this, '}', _readyForProperties)),
      _readingPropertyTrueBoolValue(new LiteralState(this, Json::TrueLiteral, true, false)),
      _readingPropertyFalseBoolValue(new LiteralState(this, Json::FalseLiteral, false, false)),
      _readingPropertyNullValue(new LiteralState(this, Json::NullLiteral, false, false)),
      _readingPropertyArrayValue(new ReadingPropertyArrayValueState(this)),
      _readingPropertyStringArrayValue(new ReadingPropertyStringValueState(
          this, _readingPropertyEscapedStringArrayValue, _readingPropertyArrayValue)),
      _readingPropertyEscapedStringArrayValue(
          new EscapeState(this, _readingPropertyStringArrayValue, _readingUnicodeEscapeInArrayValue)),
      _readingPropertyNumberArrayValue(new ReadingPropertyNumberValueState(this, ']', _readingPropertyArrayValue)),
      _readingPropertyTrueBoolArrayValue(new LiteralState(this, Json::TrueLiteral, true, true)),
      _readingPropertyFalseBoolArrayValue(new LiteralState(this, Json::FalseLiteral, false, true)),
      _readingPropertyNullArrayValue(new LiteralState(this, Json::NullLiteral, false, true)),
      _readingUnicodeEscapeInName(new ReadingUnicodeEscapeState(this, _readingPropertyName)),
      _readingUnicodeEscapeInValue(new ReadingUnicodeEscapeState(this, _readingPropertyStringValue)),
      _readingUnicodeEscapeInArrayValue(new ReadingUnicodeEscapeState(this, _readingPropertyStringArrayValue)),
      _traceRestOfString(new TraceRestOfStringState(this)),
      _memberValueStates{[](Parser& p, int32_t type) {
                             Json* member = p.Pending();
                             member->_type = type;
                             return member;
                         },
                         _readingPropertyStringValue, _readingPropertyNumberValue, _readingPropertyTrueBoolValue,
                         _readingPropertyFalseBoolValue, _readingPropertyNullValue,
                         "Unexpected character in property value."},
      _itemValueStates{[](Parser& p, int32_t type) {
                           p._pending = p._current->AddArrayItem().ptr();
                           p._pending->_type = type;
                           return p._pending;
                       },
                       _readingPropertyStringArrayValue, _readingPropertyNumberArrayValue,
                       _readingPropertyTrueBoolArrayValue, _readingPropertyFalseBoolArrayValue,
                       _readingPropertyNullArrayValue, "Unexpected character in array property value."}
{
    _stack.Add(_document);
    _state = State(_rootDocumentReady);
}

Json::Parser::~Parser() = default;

bool Json::Parser::Parse(IString const& text)
{
    char const* bytes = text.GetPtr();
    int length = bytes != nullptr ? text.GetLength() : 0;
    for (int i = 0; i < length; ++i)
        if (!Feed(bytes[i]))
            return false;
    return _state->OnEof();
}

bool Json::Parser::Parse(SocketBufferChain& chain)
{
    // A buffer at a time rather than a call per byte; the failing byte is consumed with those
    // before it, exactly as taking the bytes one by one would.
    while (chain.GetTotalDataUnconsumed() > 0) {
        SocketBuffer* front = chain.GetFront();
        if (front == nullptr)
            break;
        int available = front->Unconsumed();
        if (available <= 0) {
            chain.ConsumeFront();
            continue;
        }
        char const* bytes = reinterpret_cast<char const*>(front->_buffer->_data) + front->_pos;
        for (int i = 0; i < available; ++i) {
            if (!Feed(bytes[i])) {
                chain.ConsumeBytes(i + 1);
                return false;
            }
        }
        chain.ConsumeBytes(available);
    }
    return _state->OnEof();
}

bool Json::Parser::Parse(GzipDecompressor& source)
{
    for (int b = source.ReadByte(); b >= 0; b = source.ReadByte())
        if (!Feed(static_cast<char>(b)))
            return false;
    return _state->OnEof();
}

bool Json::Parser::StartValue(char c, ValueStates const& next)
{
    switch (c) {
    case '"':
        next.take(*this, TypeString);
        _state = State(next.string);
        return true;
    case '{':
    case '[':
        if (!CanOpenContainer())
            return false;
        Push(next.take(*this, c == '{' ? TypeObject : TypeArray));
        _state = c == '{' ? State(_readyForProperties) : State(_readingPropertyArrayValue);
        return true;
    case 't':
    case 'f':
    case 'n':
        next.take(*this, c == 'n' ? TypeNull : TypeBool);
        _literalPosition = 1;
        _state = State(c == 't' ? next.trueLiteral : c == 'f' ? next.falseLiteral : next.nullLiteral);
        return true;
    default:
        if (!IsAsciiDigit(c) && c != '-') {
            XTrace::Error(next.unexpected);
            return false;
        }
        StartToken(c);
        next.take(*this, TypeInvalid);
        _state = State(next.number);
        return true;
    }
}

Json* Json::Parser::Pending()
{
    if (_pending == nullptr)
        throw FailedValidationException("Current property cannot be null here");
    return _pending;
}

bool Json::Parser::CanOpenContainer()
{
    // Every open container costs a frame of this stack and of whoever walks the tree later.
    if (_stack.Count() >= MaxDepth) {
        XTrace::Error("JSON nesting is deeper than {0,n} levels.", FormatArgs(MaxDepth));
        return false;
    }
    return true;
}

void Json::Parser::Push(Json* container)
{
    _stack.Add(container);
    _current = container;
}

Json::ParsingStateBase* Json::Parser::CloseContainer()
{
    if (_current == _document)
        return State(_rootDocumentClose);
    _stack.RemoveAt(_stack.Count() - 1);
    _current = _stack[_stack.Count() - 1];
    if (_current->_type == TypeArray) {
        _pending = _current;
        return State(_readingPropertyArrayValue);
    }
    return State(_readyForProperties);
}

void Json::Parser::FinishNumber()
{
    Json* pending = Pending();
    if (pending->_type == TypeDouble) {
        pending->_doubleValue = Convert::GetDouble(_token);
    } else {
        pending->_type = TypeInteger;
        pending->_intValue = Convert::GetInt64(_token);
    }
    _token.Clear();
}

void Json::Parser::StartToken(char c)
{
    _token.Clear();
    _token.Append(c);
}

void Json::Parser::AppendToken(char c)
{
    if (_highSurrogate != 0)
        FlushHighSurrogate();
    _token.Append(c);
}

void Json::Parser::FinishString()
{
    Json* pending = Pending();
    FlushHighSurrogate();
    pending->_stringValue = _token;
    _token.Clear();
}

void Json::Parser::DecodeEscape(char c, ParsingStateBase* back, ParsingStateBase* unicode)
{
    switch (c) {
    case 'b': AppendToken('\b'); break;
    case 'f': AppendToken('\f'); break;
    case 'n': AppendToken('\n'); break;
    case 'r': AppendToken('\r'); break;
    case 't': AppendToken('\t'); break;
    case 'u':
        _escapeDigits = 0;
        _escapeValue = 0;
        _state = unicode;
        return;
    default:
        // A quote, backslash or slash stands for itself.
        AppendToken(c);
        break;
    }
    _state = back;
}

void Json::Parser::AppendCodePoint(uint32_t codePoint)
{
    if (codePoint < 0x80) {
        _token.Append(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        _token.Append(static_cast<char>(0xC0 | (codePoint >> 6)));
        _token.Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        _token.Append(static_cast<char>(0xE0 | (codePoint >> 12)));
        _token.Append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        _token.Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        _token.Append(static_cast<char>(0xF0 | (codePoint >> 18)));
        _token.Append(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        _token.Append(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        _token.Append(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void Json::Parser::OnUnicodeEscape(uint32_t codeUnit)
{
    if (codeUnit >= 0xD800 && codeUnit <= 0xDBFF) {
        FlushHighSurrogate();
        _highSurrogate = codeUnit;
        return;
    }
    if (codeUnit >= 0xDC00 && codeUnit <= 0xDFFF) {
        if (_highSurrogate != 0) {
            uint32_t codePoint = 0x10000 + ((_highSurrogate - 0xD800) << 10) + (codeUnit - 0xDC00);
            _highSurrogate = 0;
            AppendCodePoint(codePoint);
        } else {
            // Half a pair is no character; UTF-8 has no spelling for it.
            AppendCodePoint(0xFFFD);
        }
        return;
    }
    FlushHighSurrogate();
    AppendCodePoint(codeUnit);
}

void Json::Parser::FlushHighSurrogate()
{
    if (_highSurrogate == 0)
        return;
    _highSurrogate = 0;
    AppendCodePoint(0xFFFD);
}

// ---- Json's parse entry points ----

namespace {

template <class Run> NeverNullTransfer<Json> ParseInto(Run run)
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    bool parsed = false;
    {
        Json::Parser parser(NeverNull<Json>(root.get()));
        parsed = run(parser);
    }
    if (!parsed) {
        XTrace::Error("JSON parsing failed.");
        root->_type = Json::TypeInvalid;
    }
    return NeverNullTransfer<Json>(root.release());
}

} // namespace

NeverNullTransfer<Json> Json::Parse(IString const& text)
{
    return ParseInto([&](Parser& parser) { return parser.Parse(text); });
}

NeverNullTransfer<Json> Json::Parse(SocketBufferChain& chain)
{
    return ParseInto([&](Parser& parser) { return parser.Parse(chain); });
}

NeverNullTransfer<Json> Json::Parse(GzipDecompressor& source)
{
    return ParseInto([&](Parser& parser) { return parser.Parse(source); });
}

} // namespace Qorva
