// The new formatter: "{key[,options]}" placeholders filled from format_arguments, and the value
// renderers that read the options.
#include "Core/Strings/format_argument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Strings/NumberText.h"

namespace Qorva {

namespace {

constexpr char NullValue[] = "<null>";
constexpr char FormatErrorValue[] = "<format error>";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Options split at commas (empty pieces skipped), each trimmed of blanks, line breaks and
// quotes. Kept on the stack: every rendering with options reads them.
class OptionPieces
{
public:
    explicit OptionPieces(const string_span& options)
    {
        string_span rest = options;
        while (!rest.is_null()) {
            auto parts = rest.split_on_first(",");
            if (!parts.first.empty())
                Add(parts.first.trim(string_span::trim_chars));
            rest = parts.second;
        }
    }

    size_t size() const { return _count; }
    const string_span& operator[](size_t i) const { return i < Inline ? _inline[i] : _more[i - Inline]; }

private:
    void Add(const string_span& piece)
    {
        if (_count < Inline)
            _inline[_count] = piece;
        else
            _more.push_back(piece);
        ++_count;
    }

    static constexpr size_t Inline = 8;
    string_span _inline[Inline];
    std::vector<string_span> _more;
    size_t _count = 0;
};

// A number that begins the text, read as parse_u8/parse_u16 would read it; only texts those
// would reject go through them (for their exception and its message).
template <typename Parse>
size_t LeadingNumber(const string_span& text, size_t max, Parse parse)
{
    size_t value = 0;
    size_t i = 0;
    while (i < text.size() && i < 6 && IsDigit(text[i]))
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

string Text(const char* bytes, int length)
{
    return string(string_span(bytes, static_cast<size_t>(length)));
}

string ZeroPadded(const char* bytes, int length, size_t digits)
{
    return string_span(bytes, static_cast<size_t>(length)).align_right(digits, '0');
}

// A few items on the stack, more on the heap: the lists of one formatting call.
template <typename T, size_t Inline>
class SmallList
{
public:
    size_t size() const { return _count; }
    T& operator[](size_t i) { return i < Inline ? _inline[i] : _more[i - Inline]; }
    const T& operator[](size_t i) const { return i < Inline ? _inline[i] : _more[i - Inline]; }
    T& push_back(const T& item)
    {
        ++_count;
        if (_count <= Inline)
            return _inline[_count - 1] = item;
        _more.push_back(item);
        return _more.back();
    }

private:
    T _inline[Inline];
    std::vector<T> _more;
    size_t _count = 0;
};

using SpecifierList = SmallList<string_span, 8>;

// Placeholder texts in the format: after each '{' (a run of '{' is skipped, so "{{" is no
// escape) up to the next '}'.
void FindSpecifiers(const string_span& format, SpecifierList& specifiers)
{
    string_span current = format.split_on_first("{").second;
    while (!current.is_null()) {
        if (current.first() == '{') {
            current = current.substring(1, string_span::npos);
            continue;
        }
        auto parts = current.split_on_first("}");
        if (parts.second.is_null())
            break;
        specifiers.push_back(parts.first);
        current = parts.second.split_on_first("{").second;
    }
}

} // namespace

string value_handler<bool>::to_string(const string_span&) const
{
    return string(_value ? "true" : "false");
}

string value_handler<char>::to_string(const string_span&) const
{
    if (_value == '\0')
        return string();
    return string(string_span(&_value, 1));
}

string value_handler<string_span>::to_string(const string_span& options) const
{
    if (options.empty())
        return string(_value);
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const string_span& piece = pieces[i];
        if (!IsDigit(piece.first()))
            continue;
        size_t width = Width16(piece);
        char last = AsciiLower(piece.last());
        bool cut = piece.size() >= 2 && AsciiLower(piece[piece.size() - 2]) == 't';
        switch (last) {
        case 't':
            return _value.align_right(width, ' ', true);
        case 'l':
            return _value.align_right(width, ' ', cut);
        case 'c':
            return _value.align_center(width, ' ', cut);
        case 'r':
            return _value.align_left(width, ' ', cut);
        default:
            return _value.align_left(width, ' ', false);
        }
    }
    return string(_value);
}

string value_handler<unsigned long long>::to_string(const string_span& options) const
{
    char digits[NumberText::IntegerRoom];
    string text = Text(digits, NumberText::Decimal(digits, _value));
    size_t zeroWidth = 0;
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const string_span& piece = pieces[i];
        char first = piece.first();
        if (first == 'x' || first == 'X') {
            text = Text(digits, NumberText::Hex(digits, _value));
            zeroWidth = _bits / 4;
            continue;
        }
        if (!IsDigit(first))
            continue;
        size_t width = Width16(piece);
        if (piece.last() == 'C')
            return text.align_center(width, ' ');
        if (piece.last() == 'L')
            return text.align_left(width, ' ');
        return text.align_right(width, first == '0' ? '0' : ' ');
    }
    if (zeroWidth == 0)
        return text;
    return text.align_right(zeroWidth, '0');
}

string value_handler<long long>::to_string(const string_span& options) const
{
    char digits[NumberText::IntegerRoom];
    OptionPieces pieces(options);
    string text = Text(digits, NumberText::Decimal(digits, _value));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const string_span& piece = pieces[i];
        char first = piece.first();
        if (first == 'x' || first == 'X') {
            unsigned long long bits = static_cast<unsigned long long>(_value);
            switch (_bits) {
            case 8:
                return ZeroPadded(digits, NumberText::Hex(digits, bits & 0xffu), 2);
            case 16:
                return ZeroPadded(digits, NumberText::Hex(digits, bits & 0xffffu), 4);
            case 32:
                // All 64 bits: a negative 32-bit value shows sixteen digits.
                return ZeroPadded(digits, NumberText::Hex(digits, bits), 8);
            default:
                return ZeroPadded(digits, NumberText::Hex(digits, bits), 16);
            }
        }
        if (!IsDigit(first))
            continue;
        size_t width = Width16(piece);
        if (piece.last() == 'C')
            return text.align_center(width, ' ');
        if (piece.last() == 'L')
            return text.align_left(width, ' ');
        if (first != '0')
            return text.align_right(width, ' ');
        if (_value < 0)
            return string_span("-") + text.substring(1, string_span::npos).align_right(width > 0 ? width - 1 : 0, '0');
        return text.align_right(width, '0');
    }
    return text;
}

string value_handler<double>::to_string(const string_span& options) const
{
    size_t width = 0;
    int precision = 6;
    bool zeroFill = false;
    OptionPieces pieces(options);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const string_span& piece = pieces[i];
        if (piece.is_equal("F", false) || piece.is_equal("FINV", false) || !IsDigit(piece.first()))
            continue;
        width = Width8(piece);
        zeroFill = width != 0 && piece.first() == '0';
        if (i + 1 < pieces.size()) {
            const string_span& next = pieces[++i];
            precision = static_cast<int>(IsDigit(next.first()) ? Width8(next) : next.parse_u8(10));
        }
    }
    // Always a decimal point: log and exception texts do not follow the user's locale.
    char number[1024];
    int length = NumberText::Fixed(number, sizeof(number), _value, precision);
    if (length < 0)
        return string();
    char padded[1024 + 256];
    size_t total = NumberText::RightAligned(padded, number, static_cast<size_t>(length), width,
                                            zeroFill && std::isfinite(_value));
    return string(string_span(padded, total));
}

string value_handler<void*>::to_string(const string_span&) const
{
    char digits[NumberText::IntegerRoom];
    int length = NumberText::Hex(digits, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(_value)));
    string text("0x");
    text += ZeroPadded(digits, length, 8);
    return text;
}

string format_argument::to_string(const string_span& options) const
{
    const ivalue_handler* handler = _handler.ptr();
    if (handler == nullptr)
        return string();
    return handler->to_string(options);
}

const format_argument* get_argument_by_name(const std::vector<format_argument>& args, string_span key)
{
    for (const format_argument& arg : args) {
        string_span name = arg.name();
        if (!name.is_null() && name.compare_str(key, false) == 0)
            return &arg;
    }
    return nullptr;
}

string string_span::format(const std::vector<format_argument>& args) const
{
    if (empty())
        return string();
    SpecifierList inTextOrder;
    FindSpecifiers(*this, inTextOrder);
    if (inTextOrder.size() == 0)
        return string(*this);

    // Each distinct specifier once, in byte order; occurrence i uses distinct entry slot[i].
    SmallList<size_t, 8> distinct; // indices into inTextOrder, sorted
    SmallList<size_t, 8> slot;
    for (size_t i = 0; i < inTextOrder.size(); ++i) {
        size_t at = 0;
        int order = 1;
        while (at < distinct.size() && (order = inTextOrder[distinct[at]].compare_str(inTextOrder[i], true)) < 0)
            ++at;
        if (at < distinct.size() && order == 0) {
            slot.push_back(at);
            continue;
        }
        distinct.push_back(0);
        for (size_t k = distinct.size() - 1; k > at; --k)
            distinct[k] = distinct[k - 1];
        distinct[at] = i;
        for (size_t k = 0; k < slot.size(); ++k)
            if (slot[k] >= at)
                ++slot[k];
        slot.push_back(at);
    }

    SmallList<string, 8> values;
    SmallList<char, 8> kept; // key-less specifiers stay as they are
    bool bracesInValues = false;
    for (size_t s = 0; s < distinct.size(); ++s) {
        string& value = values.push_back(string());
        char& keep = kept.push_back(0);
        auto parts = inTextOrder[distinct[s]].split_on_first(",");
        string_span key = parts.first;
        string_span options = parts.second;
        if (key.empty()) {
            keep = 1;
            continue;
        }
        const format_argument* argument = nullptr;
        if (IsDigit(key.first())) {
            // Read outside the protected rendering: an index above 255 escapes as InvalidDataException.
            size_t index = LeadingNumber(key, 255, [](const string_span& t) { return static_cast<size_t>(t.parse_u8(10)); });
            if (index < args.size())
                argument = &args[index];
        } else {
            argument = get_argument_by_name(args, key);
        }
        if (argument == nullptr) {
            value = NullValue;
        } else {
            try {
                value = argument->to_string(options);
            } catch (...) {
                value = FormatErrorValue;
            }
        }
        for (char c : value)
            if (c == '{' || c == '}')
                bracesInValues = true;
    }

    bool nestedBraces = contains("{{");
    for (size_t i = 0; i < inTextOrder.size() && !nestedBraces; ++i)
        nestedBraces = inTextOrder[i].contains("{");

    if (!bracesInValues && !nestedBraces) {
        // No value and no placeholder can form another placeholder, so one pass in text order
        // gives what replacing each specifier in turn would.
        string result;
        result.reserve(_length + 64);
        const char* at = _ptr;
        for (size_t i = 0; i < inTextOrder.size(); ++i) {
            const string_span& specifier = inTextOrder[i];
            const char* open = specifier.data() - 1;
            result += string_span(at, static_cast<size_t>(open - at));
            if (kept[slot[i]])
                result += string_span(open, specifier.size() + 2);
            else
                result += values[slot[i]];
            at = specifier.end() + 1;
        }
        result += string_span(at, static_cast<size_t>(end() - at));
        return result;
    }

    // A value may carry another placeholder: replace each specifier in turn over the growing text.
    string result(*this);
    for (size_t s = 0; s < distinct.size(); ++s) {
        if (kept[s])
            continue;
        const string_span& specifier = inTextOrder[distinct[s]];
        string placeholder;
        placeholder.reserve(specifier.size() + 2);
        placeholder += '{';
        placeholder += specifier;
        placeholder += '}';
        result = result.replace(placeholder, values[s], true);
    }
    return result;
}

} // namespace Qorva
