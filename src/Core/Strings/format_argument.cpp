// The new formatter: "{key[,options]}" placeholders filled from format_arguments, and the value
// renderers that read the options.
#include "Core/Strings/format_argument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Core/Containers/SmallList.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/NumberText.h"

namespace Qorva {

namespace {

constexpr char NullText[] = "<null>";
constexpr char FormatErrorText[] = "<format error>";

// The first c in [from, to), or null.
const char* FindByte(const char* from, const char* to, char c)
{
    if (from >= to)
        return nullptr;
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
}

// Rendered bytes: on the stack up to a size that holds the values of an ordinary log line.
// Widths can reach 65,535, so it grows on the heap beyond that.
class TextSink
{
public:
    TextSink() = default;
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink()
    {
        if (_data != _inline)
            delete[] _data;
    }

    size_t size() const { return _size; }
    const char* data() const { return _data; }
    string_span view(size_t offset, size_t length) const { return string_span(_data + offset, length); }

    // Room for n more bytes, counted as written.
    char* Extend(size_t n)
    {
        if (n > _capacity - _size)
            Grow(n);
        char* at = _data + _size;
        _size += n;
        return at;
    }
    void Append(const char* bytes, size_t n)
    {
        if (n > 0)
            std::memcpy(Extend(n), bytes, n);
    }
    void Append(const string_span& text) { Append(text.data(), text.size()); }
    void Fill(char c, size_t n)
    {
        if (n > 0)
            std::memset(Extend(n), c, n);
    }
    void Truncate(size_t n)
    {
        if (n < _size)
            _size = n;
    }

private:
    void Grow(size_t n)
    {
        size_t capacity = std::max(_size + n, 2 * _capacity);
        char* bigger = new char[capacity];
        std::memcpy(bigger, _data, _size);
        if (_data != _inline)
            delete[] _data;
        _data = bigger;
        _capacity = capacity;
    }

    char _inline[256];
    char* _data = _inline;
    size_t _size = 0;
    size_t _capacity = sizeof(_inline);
};

// The bytes of string_span::trim_chars.
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'';
}

// Exact length, ASCII case folded; word is lower case.
bool IsWord(const string_span& piece, const char* word, size_t length)
{
    if (piece.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (AsciiLower(piece.data()[i]) != word[i])
            return false;
    return true;
}

// Options split at commas (empty pieces skipped), each trimmed of blanks, line breaks and
// quotes. Kept on the stack: every rendering with options reads them.
class OptionPieces
{
public:
    explicit OptionPieces(const string_span& options)
    {
        if (options.is_null())
            return;
        const char* at = options.data();
        const char* end = options.end();
        for (;;) {
            const char* comma = FindByte(at, end, ',');
            const char* stop = comma != nullptr ? comma : end;
            if (stop != at) {
                const char* from = at;
                const char* to = stop;
                while (from < to && IsTrimmed(*from))
                    ++from;
                while (to > from && IsTrimmed(to[-1]))
                    --to;
                _pieces.push_back(Piece{from, static_cast<size_t>(to - from)});
            }
            if (comma == nullptr)
                break;
            at = comma + 1;
        }
    }

    size_t size() const { return _pieces.size(); }
    string_span operator[](size_t i) const { return string_span(_pieces[i].bytes, _pieces[i].length); }

private:
    struct Piece
    {
        const char* bytes;
        size_t length;
    };
    SmallList<Piece, 8> _pieces;
};

// A number that begins the text, read as parse_u8/parse_u16 would read it; only texts those
// would reject go through them (for their exception and its message).
template <typename Parse>
size_t LeadingNumber(const string_span& text, size_t max, Parse parse)
{
    size_t value = 0;
    size_t i = 0;
    while (i < text.size() && i < 6 && IsAsciiDigit(text[i]))
        value = value * 10 + static_cast<size_t>(text[i++] - '0');
    if (i > 0 && i < 6 && value <= max)
        return value;
    return parse(text);
}

size_t Width16(const string_span& piece)
{
    return LeadingNumber(piece, 65535, [](const string_span& t) { return static_cast<size_t>(t.parse_u16(10)); });
}

size_t Width8(const string_span& piece)
{
    return LeadingNumber(piece, 255, [](const string_span& t) { return static_cast<size_t>(t.parse_u8(10)); });
}

// Every renderer below reads all its options before it writes, so an option that throws leaves
// nothing in the sink. Each returns false where the rendering is a null string.

// Where the fill goes: as string_span::align_right (fill first), align_left and align_center.
enum class Fill { before, after, around };

bool Aligned(TextSink& out, const string_span& text, size_t width, char fill, bool cut, Fill where)
{
    size_t length = text.size();
    if (width < length) {
        out.Append(text.data(), cut ? width : length);
        return true;
    }
    size_t pad = width - length;
    switch (where) {
    case Fill::before:
        out.Fill(fill, pad);
        out.Append(text);
        break;
    case Fill::after:
        out.Append(text);
        out.Fill(fill, pad);
        break;
    case Fill::around:
        out.Fill(fill, pad / 2);
        out.Append(text);
        out.Fill(fill, pad - pad / 2);
        break;
    }
    return width > 0;
}

// A number under a width piece: "...C" centres it, "...L" aligns it left, anything else
// aligns it right with the fill.
bool AlignedNumber(TextSink& out, const string_span& text, const string_span& piece, size_t width, char fill)
{
    if (piece.last() == 'C')
        return Aligned(out, text, width, ' ', false, Fill::around);
    if (piece.last() == 'L')
        return Aligned(out, text, width, ' ', false, Fill::after);
    return Aligned(out, text, width, fill, false, Fill::before);
}

bool RenderBool(bool value, TextSink& out)
{
    out.Append(value ? string_span("true") : string_span("false"));
    return true;
}

bool RenderChar(char value, TextSink& out)
{
    if (value == '\0')
        return false;
    out.Append(&value, 1);
    return true;
}

bool RenderText(const string_span& value, const string_span& options, TextSink& out)
{
    if (!options.empty()) {
        OptionPieces pieces(options);
        for (size_t i = 0; i < pieces.size(); ++i) {
            string_span piece = pieces[i];
            if (!IsAsciiDigit(piece.first()))
                continue;
            size_t width = Width16(piece);
            char last = AsciiLower(piece.last());
            bool cut = piece.size() >= 2 && AsciiLower(piece[piece.size() - 2]) == 't';
            switch (last) {
            case 't':
                return Aligned(out, value, width, ' ', true, Fill::before);
            case 'l':
                return Aligned(out, value, width, ' ', cut, Fill::before);
            case 'c':
                return Aligned(out, value, width, ' ', cut, Fill::around);
            case 'r':
                return Aligned(out, value, width, ' ', cut, Fill::after);
            default:
                return Aligned(out, value, width, ' ', false, Fill::after);
            }
        }
    }
    out.Append(value);
    return !value.is_null();
}

bool RenderUnsigned(unsigned long long value, unsigned bits, const string_span& options, TextSink& out)
{
    char digits[NumberText::IntegerRoom];
    string_span text(digits, static_cast<size_t>(NumberText::Decimal(digits, value)));
    size_t zeroWidth = 0;
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        string_span piece = pieces[i];
        char first = piece.first();
        if (first == 'x' || first == 'X') {
            text = string_span(digits, static_cast<size_t>(NumberText::Hex(digits, value)));
            zeroWidth = bits / 4;
            continue;
        }
        if (!IsAsciiDigit(first))
            continue;
        return AlignedNumber(out, text, piece, Width16(piece), first == '0' ? '0' : ' ');
    }
    return Aligned(out, text, zeroWidth, '0', false, Fill::before);
}

bool RenderSigned(long long value, unsigned bits, const string_span& options, TextSink& out)
{
    char digits[NumberText::IntegerRoom];
    string_span text(digits, static_cast<size_t>(NumberText::Decimal(digits, value)));
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        string_span piece = pieces[i];
        char first = piece.first();
        if (first == 'x' || first == 'X') {
            unsigned long long all = static_cast<unsigned long long>(value);
            switch (bits) {
            case 8:
                text = string_span(digits, static_cast<size_t>(NumberText::Hex(digits, all & 0xffu)));
                return Aligned(out, text, 2, '0', false, Fill::before);
            case 16:
                text = string_span(digits, static_cast<size_t>(NumberText::Hex(digits, all & 0xffffu)));
                return Aligned(out, text, 4, '0', false, Fill::before);
            case 32:
                // All 64 bits: a negative 32-bit value shows sixteen digits.
                text = string_span(digits, static_cast<size_t>(NumberText::Hex(digits, all)));
                return Aligned(out, text, 8, '0', false, Fill::before);
            default:
                text = string_span(digits, static_cast<size_t>(NumberText::Hex(digits, all)));
                return Aligned(out, text, 16, '0', false, Fill::before);
            }
        }
        if (!IsAsciiDigit(first))
            continue;
        size_t width = Width16(piece);
        if (first != '0' || piece.last() == 'C' || piece.last() == 'L')
            return AlignedNumber(out, text, piece, width, ' ');
        if (value < 0) {
            // The zeros go after the sign.
            out.Append("-", 1);
            Aligned(out, text.substring(1), width > 0 ? width - 1 : 0, '0', false, Fill::before);
            return true;
        }
        return Aligned(out, text, width, '0', false, Fill::before);
    }
    out.Append(text);
    return true;
}

bool RenderDouble(double value, const string_span& options, TextSink& out)
{
    size_t width = 0;
    int precision = 6;
    bool zeroFill = false;
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        string_span piece = pieces[i];
        if (IsWord(piece, "f", 1) || IsWord(piece, "finv", 4) || !IsAsciiDigit(piece.first()))
            continue;
        width = Width8(piece);
        zeroFill = width != 0 && piece.first() == '0';
        if (i + 1 < pieces.size()) {
            string_span next = pieces[++i];
            precision = static_cast<int>(IsAsciiDigit(next.first()) ? Width8(next) : next.parse_u8(10));
        }
    }
    // Always a decimal point: log and exception texts do not follow the user's locale.
    char number[1024];
    int length = NumberText::Fixed(number, sizeof(number), value, precision);
    if (length < 0)
        return false;
    size_t size = static_cast<size_t>(length);
    char* at = out.Extend(NumberText::PadCount(size, width) + size);
    NumberText::RightAligned(at, number, size, width, zeroFill && std::isfinite(value));
    return true;
}

bool RenderPointer(const void* value, TextSink& out)
{
    char digits[NumberText::IntegerRoom];
    int length = NumberText::Hex(digits, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    out.Append("0x", 2);
    Aligned(out, string_span(digits, static_cast<size_t>(length)), 8, '0', false, Fill::before);
    return true;
}

string Rendered(bool valid, const TextSink& sink)
{
    return valid ? string(sink.view(0, sink.size())) : string();
}

bool HasBrace(const string_span& text)
{
    if (text.size() < 32) {
        for (char c : text)
            if (c == '{' || c == '}')
                return true;
        return false;
    }
    return std::memchr(text.data(), '{', text.size()) != nullptr || std::memchr(text.data(), '}', text.size()) != nullptr;
}

// As compare_str with case: signed bytes, a prefix first.
int CompareBytes(const string_span& a, const string_span& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        signed char x = static_cast<signed char>(a.data()[i]);
        signed char y = static_cast<signed char>(b.data()[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

// One placeholder's text (between the braces) in the format.
struct Specifier
{
    const char* bytes;
    size_t length;
    size_t keyLength; // up to the first comma; the options follow it
    size_t slot;      // its entry among the distinct specifiers
    string_span view() const { return string_span(bytes, length); }
};

} // namespace

// Reads the arguments' values (their friend) for the renderers above.
class format_renderer
{
public:
    static bool Render(const format_argument& argument, const string_span& options, TextSink& out)
    {
        const auto& value = argument._value;
        switch (argument._kind) {
        case format_argument::value_kind::boolean:
            return RenderBool(value.boolean, out);
        case format_argument::value_kind::text:
            return RenderText(Text(argument), options, out);
        case format_argument::value_kind::unsigned_integer:
            return RenderUnsigned(value.unsigned_integer, argument._bits, options, out);
        case format_argument::value_kind::signed_integer:
            return RenderSigned(value.signed_integer, argument._bits, options, out);
        case format_argument::value_kind::floating:
            return RenderDouble(value.floating, options, out);
        case format_argument::value_kind::pointer:
            return RenderPointer(value.pointer, out);
        }
        return false;
    }

    static bool IsText(const format_argument& argument) { return argument._kind == format_argument::value_kind::text; }
    static string_span Text(const format_argument& argument)
    {
        return string_span(argument._value.text.bytes, argument._value.text.length);
    }
};

string value_handler<bool>::to_string(const string_span&) const
{
    TextSink out;
    return Rendered(RenderBool(_value, out), out);
}

string value_handler<char>::to_string(const string_span&) const
{
    TextSink out;
    return Rendered(RenderChar(_value, out), out);
}

string value_handler<string_span>::to_string(const string_span& options) const
{
    TextSink out;
    return Rendered(RenderText(_value, options, out), out);
}

string value_handler<unsigned long long>::to_string(const string_span& options) const
{
    TextSink out;
    return Rendered(RenderUnsigned(_value, _bits, options, out), out);
}

string value_handler<long long>::to_string(const string_span& options) const
{
    TextSink out;
    return Rendered(RenderSigned(_value, _bits, options, out), out);
}

string value_handler<double>::to_string(const string_span& options) const
{
    TextSink out;
    return Rendered(RenderDouble(_value, options, out), out);
}

string value_handler<void*>::to_string(const string_span&) const
{
    TextSink out;
    return Rendered(RenderPointer(_value, out), out);
}

string format_argument::to_string(const string_span& options) const
{
    TextSink out;
    return Rendered(format_renderer::Render(*this, options, out), out);
}

const format_argument* get_argument_by_name(const format_argument* args, size_t count, string_span key)
{
    for (size_t i = 0; i < count; ++i) {
        string_span name = args[i].name();
        if (!name.is_null() && name.compare_str(key, false) == 0)
            return &args[i];
    }
    return nullptr;
}

const format_argument* get_argument_by_name(const std::vector<format_argument>& args, string_span key)
{
    return get_argument_by_name(args.data(), args.size(), key);
}

string string_span::format(const std::vector<format_argument>& args) const
{
    return format_argument_list(*this, args.data(), args.size());
}

namespace {

using Specifiers = SmallList<Specifier, 16>;
using Slots = SmallList<size_t, 16>;

// A distinct specifier's value: a view of the argument's text where it needs no options, else
// bytes in the scratch sink.
struct PlaceholderValue
{
    const char* bytes;
    size_t offset; // in scratch, for the rendered ones
    size_t length;
    bool rendered;
    bool kept; // key-less specifiers stay as they are
};

using PlaceholderValues = SmallList<PlaceholderValue, 16>;

// Placeholder texts: after each '{' (a run of '{' is skipped, so "{{" is no escape) up to the
// next '}'; the search goes on at the next '{' after that. One pass over the bytes: formats are
// short, and a call per brace costs more than the scan. nestedBraces tells of a '{' inside a
// placeholder or doubled before one.
void FindSpecifiers(const char* begin, const char* end, Specifiers& inTextOrder, bool& nestedBraces)
{
    const char* at = begin;
    while (at < end && *at != '{')
        ++at;
    while (at < end) {
        const char* key = at + 1;
        while (key < end && *key == '{')
            ++key;
        if (key != at + 1)
            nestedBraces = true;
        const char* close = key;
        const char* comma = nullptr;
        while (close < end && *close != '}') {
            if (*close == ',' && comma == nullptr)
                comma = close;
            else if (*close == '{')
                nestedBraces = true;
            ++close;
        }
        if (close == end)
            break;
        size_t length = static_cast<size_t>(close - key);
        inTextOrder.push_back(Specifier{key, length, comma != nullptr ? static_cast<size_t>(comma - key) : length, 0});
        at = close + 1;
        while (at < end && *at != '{')
            ++at;
    }
}

// Each distinct specifier once, in byte order (the order a value carrying another placeholder
// is seen in, and the order of the log lines of failing renderings); every specifier learns
// its slot among them.
void FindDistinct(Specifiers& inTextOrder, Slots& distinct)
{
    Slots sorted;
    for (size_t i = 0; i < inTextOrder.size(); ++i) {
        // Insertion: a line has a handful of placeholders, usually already in order.
        size_t k = sorted.size();
        sorted.push_back(i);
        while (k > 0 && CompareBytes(inTextOrder[sorted[k - 1]].view(), inTextOrder[i].view()) > 0) {
            sorted[k] = sorted[k - 1];
            --k;
        }
        sorted[k] = i;
    }
    for (size_t k = 0; k < sorted.size(); ++k) {
        Specifier& specifier = inTextOrder[sorted[k]];
        if (distinct.size() == 0 ||
            CompareBytes(inTextOrder[distinct[distinct.size() - 1]].view(), specifier.view()) != 0)
            distinct.push_back(sorted[k]);
        specifier.slot = distinct.size() - 1;
    }
}

// The value of each distinct specifier; true when any of them holds a brace.
bool RenderValues(const Specifiers& inTextOrder, const Slots& distinct, const format_argument* args, size_t count,
                  PlaceholderValues& values, TextSink& scratch)
{
    bool bracesInValues = false;
    for (size_t s = 0; s < distinct.size(); ++s) {
        const Specifier& specifier = inTextOrder[distinct[s]];
        string_span key(specifier.bytes, specifier.keyLength);
        if (key.empty()) {
            values.push_back(PlaceholderValue{nullptr, 0, 0, false, true});
            continue;
        }
        string_span options;
        if (specifier.keyLength < specifier.length)
            options = string_span(specifier.bytes + specifier.keyLength + 1, specifier.length - specifier.keyLength - 1);
        const format_argument* argument = nullptr;
        if (IsAsciiDigit(key.first())) {
            // Read outside the protected rendering: an index above 255 escapes as InvalidDataException.
            size_t index = Width8(key);
            if (index < count)
                argument = &args[index];
        } else {
            argument = get_argument_by_name(args, count, key);
        }
        string_span value;
        if (argument == nullptr) {
            value = string_span(NullText, sizeof(NullText) - 1);
            values.push_back(PlaceholderValue{value.data(), 0, value.size(), false, false});
        } else if (options.empty() && format_renderer::IsText(*argument)) {
            value = format_renderer::Text(*argument);
            values.push_back(PlaceholderValue{value.data(), 0, value.size(), false, false});
        } else {
            size_t start = scratch.size();
            try {
                format_renderer::Render(*argument, options, scratch);
            } catch (...) {
                scratch.Truncate(start);
                scratch.Append(FormatErrorText, sizeof(FormatErrorText) - 1);
            }
            value = scratch.view(start, scratch.size() - start);
            values.push_back(PlaceholderValue{nullptr, start, value.size(), true, false});
        }
        if (!bracesInValues && HasBrace(value))
            bracesInValues = true;
    }
    return bracesInValues;
}

// Views into scratch are taken only once every value is rendered: the sink may have moved while
// later values were written.
string_span ValueText(const PlaceholderValue& v, const TextSink& scratch)
{
    return v.rendered ? scratch.view(v.offset, v.length) : string_span(v.bytes, v.length);
}

// No value and no placeholder can form another placeholder, so one pass in text order gives
// what replacing each specifier in turn would.
void ReplaceInOnePass(const string_span& format, const Specifiers& inTextOrder, const PlaceholderValues& values,
                      const TextSink& scratch, string& result)
{
    size_t total = format.size();
    for (size_t i = 0; i < inTextOrder.size(); ++i) {
        const PlaceholderValue& v = values[inTextOrder[i].slot];
        if (!v.kept)
            total = total - (inTextOrder[i].length + 2) + v.length;
    }
    result.reserve(total);
    const char* copied = format.data();
    for (size_t i = 0; i < inTextOrder.size(); ++i) {
        const Specifier& specifier = inTextOrder[i];
        const PlaceholderValue& v = values[specifier.slot];
        if (v.kept)
            continue;
        const char* open = specifier.bytes - 1;
        result += string_span(copied, static_cast<size_t>(open - copied));
        result += ValueText(v, scratch);
        copied = specifier.bytes + specifier.length + 1;
    }
    result += string_span(copied, static_cast<size_t>(format.end() - copied));
}

// A value may carry another placeholder: each specifier is replaced in turn over the growing
// text.
void ReplaceInTurn(const string_span& format, const Specifiers& inTextOrder, const Slots& distinct,
                   const PlaceholderValues& values, const TextSink& scratch, string& result)
{
    result = format;
    for (size_t s = 0; s < distinct.size(); ++s) {
        if (values[s].kept)
            continue;
        const Specifier& specifier = inTextOrder[distinct[s]];
        string placeholder;
        placeholder.reserve(specifier.length + 2);
        placeholder += '{';
        placeholder += specifier.view();
        placeholder += '}';
        result = result.replace(placeholder, ValueText(values[s], scratch), true);
    }
}

} // namespace

string format_argument_list(const string_span& format, const format_argument* args, size_t count)
{
    // Every path returns this one object, so it is built in the caller's place.
    string result;
    if (format.empty())
        return result;
    Specifiers inTextOrder;
    bool nestedBraces = false;
    FindSpecifiers(format.data(), format.end(), inTextOrder, nestedBraces);
    if (inTextOrder.size() == 0) {
        result = format;
        return result;
    }
    Slots distinct;
    FindDistinct(inTextOrder, distinct);
    PlaceholderValues values;
    TextSink scratch;
    bool bracesInValues = RenderValues(inTextOrder, distinct, args, count, values, scratch);
    if (!bracesInValues && !nestedBraces)
        ReplaceInOnePass(format, inTextOrder, values, scratch, result);
    else
        ReplaceInTurn(format, inTextOrder, distinct, values, scratch, result);
    return result;
}

} // namespace Qorva
