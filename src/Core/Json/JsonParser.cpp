/*
 * Turns JSON bytes, whole or in pieces, into a tape and attaches that tape to a root Json node.
 * Feed is a state machine whose state, partial token, literal position and half-read escape live
 * in members, so a piece may end anywhere, even inside an escape. Finished names and values go to
 * _builder. After the last piece OnEof decides whether the document was complete, and Finish then
 * hands the root whatever was built, on failure too. Admit enforces the optional memory limit; its
 * refusal stays set in _overLimit and stops Feed.
 */
#include "Core/Json/JsonParser.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <system_error>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Encoding/Convert.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/JsonTape.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// The piece lives on the stack, and its size bounds how many decompressed bytes are parsed between
// two checks of the held limit.
constexpr size_t GzipPiece = 16384;

// Only these two bytes interrupt a run of text. Both are ASCII, so neither can turn up inside a
// multi-byte UTF-8 character, and the bytes between them can be copied unexamined.
bool EndsText(char c)
{
    return c == '"' || c == '\\';
}

// The system's number conversions read these tokens (the peers' own number forms, octal and
// hexadecimal included); the common plain forms are read here at the same value without them.
int64_t TokenInteger(std::string_view token)
{
    size_t digits = !token.empty() && token[0] == '-' ? 1 : 0;
    // from_chars would read "017" as decimal 17 and stop "0x1F" at the x, so a zero with more
    // behind it goes to Convert. A lone "0" or "-0" is too short to match and stays on the fast
    // path.
    bool leadingZero = token.size() > digits + 1 && token[digits] == '0';
    int64_t value = 0;
    std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must have been used. "1e5" stops at the e, and a value too large for 64 bits
    // sets ec; both fall through to Convert.
    if (!leadingZero && read.ec == std::errc() && read.ptr == token.data() + token.size())
        return value;
    return Convert::GetInt64(String(std::string(token)));
}

double TokenDouble(std::string_view token)
{
    double value = 0;
    std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), value);
    if (read.ec == std::errc() && read.ptr == token.data() + token.size())
        return value;
    return Convert::GetDouble(String(std::string(token)));
}

} // namespace

// The root is written only in Finish, so it must stay alive until then. A held limit of 0 means no
// limit.
Json::Parser::Parser(NeverNull<Json> const& root)
    : _document(root.ptr()), _state(State::RootReady), _inName(false), _literal(nullptr),
      _literalTag(JsonTape::TagNull), _literalPosition(0), _escapeDigits(0), _escapeValue(0), _highSurrogate(0),
      _heldLimit(0), _overLimit(false)
{
    // Clearing the token keeps its capacity, so later split or escaped texts reuse this block.
    _token.reserve(256);
}

Json::Parser::~Parser() = default;

bool Json::Parser::Parse(IString const& text)
{
    char const* bytes = text.GetPtr();
    // A null text is read as zero bytes, which OnEof reports as Failure::Empty.
    size_t length = bytes != nullptr ? static_cast<size_t>(text.GetLength()) : 0;
    size_t used = 0;
    return Finish(Feed(bytes, length, used) && OnEof());
}

bool Json::Parser::Parse(SocketBufferChain& chain)
{
    // A buffer at a time; the failing byte is consumed with those before it.
    while (chain.GetTotalDataUnconsumed() > 0) {
        SocketBuffer* front = chain.GetFront();
        if (front == nullptr)
            break;
        int available = front->Unconsumed();
        if (available <= 0) {
            // A used-up buffer at the front would otherwise keep the loop from ever reaching the
            // data behind it.
            chain.ConsumeFront();
            continue;
        }
        char const* bytes = reinterpret_cast<char const*>(front->_buffer->_data) + front->_pos;
        size_t used = 0;
        bool read = Feed(bytes, static_cast<size_t>(available), used) && Admit(0);
        // Done before the result is looked at, so that after a failure the chain stands just
        // behind the last byte Feed took.
        chain.ConsumeBytes(static_cast<int>(used));
        if (!read)
            return Finish(false);
    }
    return Finish(OnEof());
}

bool Json::Parser::Parse(GzipDecompressor& source)
{
    char piece[GzipPiece];
    for (;;) {
        size_t const length = source.Read(piece, GzipPiece);
        if (length == 0)
            break;
        size_t used = 0;
        // A piece adds a few words a byte at most: checked after each one, the document
        // passes a held limit by no more than that.
        if (!Feed(piece, length, used) || !Admit(0))
            return Finish(false);
    }
    return Finish(OnEof());
}

// Takes the next piece of a document that arrives over time. The first failure finishes the parse,
// and from then on Push and End both return false without touching the root again.
bool Json::Parser::Push(char const* bytes, size_t length)
{
    if (_finished)
        return false;
    size_t used = 0;
    bool read = Feed(bytes, length, used) && Admit(0);
    // A body that is no JSON may be endless: once the trace has what it shows, nothing more of
    // it is wanted.
    if (read && _state == State::TraceRest && _trace.size() >= static_cast<size_t>(MaxTracedBytes))
        read = OnEof();
    if (read)
        return true;
    _finished = true;
    Finish(false);
    return false;
}

bool Json::Parser::End()
{
    if (_finished)
        return false;
    _finished = true;
    return Finish(OnEof());
}

// Only RootClose is a complete document. With no byte but blanks seen the failure is Empty; ending
// inside the root, as in {"a":1, is CutShort. A body that did not start as JSON is logged here,
// once its beginning has been collected in _trace.
bool Json::Parser::OnEof()
{
    switch (_state) {
    case State::RootClose: return true;
    case State::TraceRest:
        _failure = Failure::NotJson;
        XTrace::Info(string_span(_trace.c_str()));
        return false;
    default:
        _failure = _state == State::RootReady ? Failure::Empty : Failure::CutShort;
        XTrace::Error("Unexpected end of JSON document");
        return false;
    }
}

bool Json::Parser::Finish(bool parsed)
{
    // A more exact reason set earlier, such as TooDeep or CutShort, is kept. Fail() sets none, so
    // its errors end up as NotJson here.
    if (!parsed && _failure == Failure::None)
        _failure = _overLimit ? Failure::OverLimit : Failure::NotJson;
    if (!parsed) {
        // Tells the builder whether the input broke off inside a value. Escapes occur in names as
        // well as in string values, so _inName has to tell the two apart; a half-read name is not
        // a value begun.
        bool itemBegun = _state == State::String || _state == State::Number || _state == State::Literal ||
                         ((_state == State::Escape || _state == State::UnicodeEscape) && !_inName);
        _builder.Abandon(itemBegun);
    }
    // Without an opened root container there is nothing to attach, and the root node stays as it
    // was.
    if (!_builder.HasRoot())
        return parsed;
    std::shared_ptr<JsonTape const> tape = _builder.Tape();
    // Position 0 is the root container's place on the tape. The root node reads its items or
    // members from this slice later, so no nodes need to be built here for most documents.
    auto slice = std::make_unique<JsonTapeSlice>(JsonTapeSlice{tape, 0, _document});
    if (tape->TagAt(0) == JsonTape::TagArray) {
        _document->_type = TypeArray;
        _document->_items.ReadFrom(std::move(slice));
    } else {
        _document->_type = TypeObject;
        _document->_children.ReadFrom(std::move(slice));
    }
    return parsed;
}

bool Json::Parser::Fail(char const* message)
{
    XTrace::Error(message);
    return false;
}

// Answers whether `more` bytes may be added to what the parser holds now. Admit(0) only checks the
// present size, for growth that has already happened in the builder.
bool Json::Parser::Admit(size_t more)
{
    if (_overLimit)
        return false;
    if (_heldLimit <= 0)
        return true;
    // Capacities count rather than lengths, because the reserved blocks are what occupies memory.
    size_t held = _builder.HeldBytes() + _token.capacity() + _trace.capacity();
    if (held + more <= static_cast<size_t>(_heldLimit))
        return true;
    XTrace::Error("The JSON document would hold {0,n64} bytes, more than its limit of {1,n64} bytes.",
                  FormatArgs(static_cast<int64_t>(held + more), _heldLimit));
    _overLimit = true;
    return false;
}

// Makes room for `more` bytes, or returns false with _overLimit set. With a capacity of 256 and
// 200 bytes used, 100 more need 300, so 512 is wanted and Admit is asked for the extra 256.
// Callers must not append after a refusal.
bool Json::Parser::GrowToken(size_t more)
{
    size_t const capacity = _token.capacity();
    if (_token.size() + more <= capacity)
        return true;
    // The string doubles; while it copies, the old block and the new one's copied half are
    // both resident, which the new capacity accounts for.
    size_t const wanted = std::max(_token.size() + more, capacity * 2);
    if (!Admit(wanted - capacity))
        return false;
    _token.reserve(wanted);
    return true;
}

// Runs the state machine over one piece and reports in `used` how many bytes it took. True means
// only that nothing has failed so far; whether the document is complete is for OnEof to say.
bool Json::Parser::Feed(char const* bytes, size_t length, size_t& used)
{
    size_t i = 0;
    // Every path that fails has consumed its byte.
    struct Count
    {
        size_t& i;
        size_t& used;
        ~Count() { used = i; }
    } count{i, used};
    while (i < length) {
        // ReadText, ReadNumber and the escape steps have no failure result of their own, so a
        // refused allocation in them is noticed here or at the final return.
        if (_overLimit)
            return false;
        char c = bytes[i];
        switch (_state) {
        case State::Members:
            ++i;
            // Commas are skipped like blanks, so the parser does not require exactly one between
            // members.
            if (IsAsciiWhitespace(c) || c == ',')
                break;
            if (c == '"') {
                _inName = true;
                _state = State::Name;
            } else if (c == '}') {
                CloseContainer();
            } else {
                return Fail("Invalid character in property name");
            }
            break;
        case State::Items:
        case State::MemberValue: {
            ++i;
            bool const inItems = _state == State::Items;
            if (IsAsciiWhitespace(c) || (inItems && c == ','))
                break;
            if (inItems && c == ']') {
                CloseContainer();
                break;
            }
            bool consumed = true;
            if (!StartValue(c, consumed))
                return false;
            // StartValue left the byte alone because it is a number's first digit or sign;
            // stepping back lets ReadNumber see it as part of the token.
            if (!consumed)
                --i;
            break;
        }
        case State::Name:
        case State::String: i = ReadText(bytes, length, i); break;
        case State::Escape:
            ++i;
            DecodeEscape(c);
            break;
        case State::UnicodeEscape: {
            ++i;
            int digit = HexDigitValue(c);
            if (digit < 0)
                return Fail("Invalid \\u escape in JSON string.");
            // Each digit shifts the value by four bits: the digits 00e9 give 0, 0, 0xE and then
            // 0xE9. Count and value are members, so the four digits may come from different
            // pieces.
            _escapeValue = (_escapeValue << 4) | static_cast<uint32_t>(digit);
            if (++_escapeDigits == 4) {
                OnUnicodeEscape(_escapeValue);
                _state = _inName ? State::Name : State::String;
            }
            break;
        }
        case State::Colon:
            ++i;
            if (c == ':')
                _state = State::MemberValue;
            else if (!IsAsciiWhitespace(c))
                return Fail("Unexpected character while looking for property colon.");
            break;
        case State::Number: i = ReadNumber(bytes, length, i); break;
        case State::Literal:
            ++i;
            if (_literalPosition >= _literal->GetLength() || c != _literal->GetPtr()[_literalPosition])
                return Fail("Unexpected value for non-string property.");
            if (++_literalPosition == _literal->GetLength()) {
                _builder.Literal(_literalTag);
                _state = AfterValue();
            }
            break;
        case State::RootReady:
            if (IsAsciiWhitespace(c)) {
                ++i;
            } else if (c == '{' || c == '[') {
                ++i;
                if (c == '{')
                    _builder.OpenObject();
                else
                    _builder.OpenArray();
                _state = c == '{' ? State::Members : State::Items;
            } else {
                XTrace::Error("Expected '{{' in root document but got 0x{0,x}",
                              FormatArgs(static_cast<unsigned>(static_cast<unsigned char>(c))));
                // The byte is not consumed, so the trace begins with the very character that was
                // refused.
                _state = State::TraceRest;
            }
            break;
        case State::RootClose:
            ++i;
            if (!IsAsciiWhitespace(c))
                return Fail("Unexpected characters after root document.");
            break;
        case State::TraceRest: {
            // Bounded: a hostile reply can be as long as it likes, the log line is not.
            size_t room = static_cast<size_t>(MaxTracedBytes) - _trace.size();
            _trace.append(bytes + i, std::min(room, length - i));
            i = length;
            break;
        }
        }
    }
    return !_overLimit;
}

// Reads a name or string value from i up to the next quote, backslash or end of the piece, and
// returns where Feed should go on. Text that stops early gathers in _token until its closing quote
// arrives.
size_t Json::Parser::ReadText(char const* bytes, size_t length, size_t i)
{
    size_t end = i;
    while (end < length && !EndsText(bytes[end]))
        ++end;
    if (end == length) {
        AppendRun(bytes + i, end - i);
        return end;
    }
    // Most names and values lie whole in one buffer and need no copy.
    if (_token.empty() && _highSurrogate == 0 && bytes[end] == '"') {
        FinishText(std::string_view(bytes + i, end - i));
        return end + 1;
    }
    AppendRun(bytes + i, end - i);
    if (bytes[end] == '\\') {
        _state = State::Escape;
    } else {
        // A high surrogate still waiting at the closing quote can no longer get its other half, so
        // it has to be written out before the text is handed over.
        FlushHighSurrogate();
        FinishText(_token);
        _token.clear();
    }
    return end + 1;
}

size_t Json::Parser::ReadNumber(char const* bytes, size_t length, size_t i)
{
    // Lenient like the peers' own readers: anything up to a comma, a blank or the container's
    // close is the number's text.
    char const close = _builder.InArray() ? ']' : '}';
    size_t end = i;
    while (end < length && bytes[end] != ',' && bytes[end] != close && !IsAsciiWhitespace(bytes[end]))
        ++end;
    if (end == length) {
        // The number may continue in the next piece: "12," split after the 1 leaves "1" in _token,
        // and the next call adds the 2 before converting.
        if (GrowToken(end - i))
            _token.append(bytes + i, end - i);
        return end;
    }
    if (_token.empty()) {
        FinishNumber(std::string_view(bytes + i, end - i));
    } else {
        if (!GrowToken(end - i))
            return end + 1;
        _token.append(bytes + i, end - i);
        FinishNumber(_token);
        _token.clear();
    }
    // The byte that ended the number is consumed with it, so a closing bracket has to take effect
    // here; Feed will not see it again.
    if (bytes[end] == close)
        CloseContainer();
    else
        _state = AfterValue();
    return end + 1;
}

// Chooses the state for a value from its first byte. `consumed` comes back false only for numbers,
// whose first byte belongs to the token.
bool Json::Parser::StartValue(char c, bool& consumed)
{
    bool inArray = _builder.InArray();
    consumed = true;
    switch (c) {
    case '"':
        _inName = false;
        _state = State::String;
        return true;
    case '{':
    case '[':
        // Every open container costs a frame here and in whoever walks the document later.
        if (_builder.Depth() >= MaxDepth) {
            XTrace::Error("JSON nesting is deeper than {0,n} levels.", FormatArgs(MaxDepth));
            _failure = Failure::TooDeep;
            return false;
        }
        if (c == '{')
            _builder.OpenObject();
        else
            _builder.OpenArray();
        _state = c == '{' ? State::Members : State::Items;
        return true;
    case 't':
    case 'f':
    case 'n':
        _literal = c == 't' ? &Json::TrueLiteral : c == 'f' ? &Json::FalseLiteral : &Json::NullLiteral;
        _literalTag = c == 't' ? JsonTape::TagTrue : c == 'f' ? JsonTape::TagFalse : JsonTape::TagNull;
        // The first letter has already been matched by the switch, so comparison goes on from the
        // second.
        _literalPosition = 1;
        _state = State::Literal;
        return true;
    default:
        if (!IsAsciiDigit(c) && c != '-') {
            XTrace::Error(inArray ? "Unexpected character in array property value."
                                  : "Unexpected character in property value.");
            return false;
        }
        consumed = false;
        _token.clear();
        _state = State::Number;
        return true;
    }
}

// Feed calls this only for the bracket that fits the open container. Once the outermost one is
// closed, RootClose accepts nothing but blanks.
void Json::Parser::CloseContainer()
{
    _builder.Close();
    _state = _builder.Depth() == 0 ? State::RootClose : AfterValue();
}

// "1.5" becomes a double, while "1e5" has no point and goes through TokenInteger to Convert.
void Json::Parser::FinishNumber(std::string_view token)
{
    // A point makes a floating-point number; an exponent alone does not.
    if (token.find('.') != std::string_view::npos)
        _builder.Double(TokenDouble(token));
    else
        _builder.Integer(TokenInteger(token));
}

// Hands a finished text to the builder as a name or a value. If the limit refuses it, the state
// stays as it is and Feed stops on _overLimit.
void Json::Parser::FinishText(std::string_view text)
{
    // A long text is copied into the document whole.
    if (text.size() > JsonTape::ShortStringLimit && !Admit(text.size() + sizeof(uint64_t)))
        return;
    if (_inName) {
        _builder.Name(text);
        _state = State::Colon;
    } else {
        _builder.String(text);
        _state = AfterValue();
    }
}

void Json::Parser::AppendRun(char const* bytes, size_t length)
{
    if (length == 0)
        return;
    FlushHighSurrogate();
    if (GrowToken(length))
        _token.append(bytes, length);
}

void Json::Parser::DecodeEscape(char c)
{
    char decoded = c;
    switch (c) {
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u':
        _escapeDigits = 0;
        _escapeValue = 0;
        _state = State::UnicodeEscape;
        // Leaves without AppendRun, so a waiting high surrogate survives until the new escape's
        // value is known.
        return;
    default:
        // A quote, backslash or slash stands for itself.
        break;
    }
    AppendRun(&decoded, 1);
    _state = _inName ? State::Name : State::String;
}

// Appends one code point as UTF-8, from one to four bytes. U+00E9 takes the two-byte branch: 0xC0
// | 3 gives C3 and 0x80 | 0x29 gives A9.
void Json::Parser::AppendCodePoint(uint32_t codePoint)
{
    // Four bytes is the longest form, so a single check covers every branch.
    if (!GrowToken(4))
        return;
    if (codePoint < 0x80) {
        _token += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        _token += static_cast<char>(0xC0 | (codePoint >> 6));
        _token += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        _token += static_cast<char>(0xE0 | (codePoint >> 12));
        _token += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        _token += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        _token += static_cast<char>(0xF0 | (codePoint >> 18));
        _token += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        _token += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        _token += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Joins UTF-16 surrogate pairs, which JSON spells as two escapes. A high half is kept in
// _highSurrogate until the next escape, text or closing quote shows whether its low half follows.
void Json::Parser::OnUnicodeEscape(uint32_t codeUnit)
{
    if (codeUnit >= 0xD800 && codeUnit <= 0xDBFF) {
        // Two high halves in a row: the earlier one becomes U+FFFD and the new one waits in its
        // place.
        FlushHighSurrogate();
        _highSurrogate = codeUnit;
        return;
    }
    if (codeUnit >= 0xDC00 && codeUnit <= 0xDFFF) {
        if (_highSurrogate != 0) {
            // Each half carries ten bits. For D83D and DE00 that is 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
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

// Replaces a high half that found no partner with U+FFFD. Zero can stand for "none waiting"
// because a high half is at least 0xD800.
void Json::Parser::FlushHighSurrogate()
{
    if (_highSurrogate == 0)
        return;
    _highSurrogate = 0;
    AppendCodePoint(0xFFFD);
}

// ---- Json's parse entry points ----

namespace {

// Shared frame of the Parse functions: makes the root, runs one parser over it and returns the
// root even when parsing failed. Callers recognise a failure by TypeInvalid, not by a missing
// node.
template <class Run> NeverNullTransfer<Json> ParseInto(Run run)
{
    // Owned here until the end, so an exception from the parser frees the root.
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    bool parsed = false;
    {
        Json::Parser parser(NeverNull<Json>(root.get()));
        parsed = run(parser);
    }
    if (!parsed) {
        XTrace::Error("JSON parsing failed.");
        // Finish may already have set an array or object type for the part that was read, so this
        // has to come after the run.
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
