// The legacy formatter: numbered, typed placeholders ("{0,s}", "{1,n,02}", "{2,finv,0,2}")
// filled strictly from a FormatArgs pack into a FixedString.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <langinfo.h>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Core/Containers/SmallList.h"
#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/NumberText.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

// Shown for an argument of no kind in the error text. Placeholders store only its address, so it
// has to outlive them.
const StaticString FormatArgument::_nullString("NULL");

namespace {

// CollectPlaceholders enforces this limit, which ParsePlaceholder relies on for its local copy.
constexpr int MaxPlaceholderText = 127;
constexpr char ErrorPrefix[] = "FixedString format error.  Argument count mismatch.  ";
constexpr char ErrorArguments[] = "  arguments: ";

struct TypeName
{
    const char* name;
    int type;
};

// Names are compared whole and case-sensitively; one not listed here leaves the placeholder
// Invalid, which leads to the error text.
constexpr TypeName TypeNames[] = {
    {"n", FixedString::Arg::N},     {"u", FixedString::Arg::U},     {"x", FixedString::Arg::X},
    {"n64", FixedString::Arg::N64}, {"u64", FixedString::Arg::U64}, {"x64", FixedString::Arg::X64},
    {"s", FixedString::Arg::S},     {"f", FixedString::Arg::F},     {"finv", FixedString::Arg::FInv},
};

// Read like sscanf "%u": leading blanks, an optional sign, decimal digits; 0 without a number.
uint32_t ReadUnsigned(const char* field)
{
    char* end = nullptr;
    // A minus sign wraps around: "-1" becomes 4294967295, which FormatArg refuses as a width or
    // precision.
    unsigned long value = std::strtoul(field, &end, 10);
    if (end == field)
        return 0;
    return static_cast<uint32_t>(value);
}

// The placeholder text between the braces, split at commas (empty fields skipped).
FixedString::Arg ParsePlaceholder(const char* text, int length)
{
    FixedString::Arg arg;
    char copy[MaxPlaceholderText + 1];
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';

    int field = 0;
    char* cursor = copy;
    char* limit = copy + length;
    while (cursor < limit) {
        char* comma = static_cast<char*>(std::memchr(cursor, ',', static_cast<size_t>(limit - cursor)));
        char* fieldEnd = comma ? comma : limit;
        // Only non-empty fields are counted, so "1,,n" reads the same as "1,n".
        if (fieldEnd != cursor) {
            *fieldEnd = '\0';
            // "1,n,02" gives index 1, type N, width 2 and zero fill, because the third field
            // starts with '0'. "2,finv,0,2" gives index 2, type FInv, width 0 and precision 2; its
            // zero fill has no effect without a width. Fields after the fourth are ignored.
            switch (field) {
            case 0:
                arg.index = ReadUnsigned(cursor);
                break;
            case 1:
                for (const TypeName& t : TypeNames)
                    if (std::strcmp(cursor, t.name) == 0)
                        arg.type = t.type;
                break;
            case 2:
                arg.width = ReadUnsigned(cursor);
                arg.zeroFill = cursor[0] == '0';
                break;
            case 3:
                arg.precision = ReadUnsigned(cursor);
                break;
            default:
                break;
            }
            ++field;
        }
        cursor = fieldEnd + 1;
    }
    return arg;
}

// The placeholders of one call; most formats have a handful, so no allocation below 64.
using PlaceholderList = SmallList<FixedString::Arg, 64>;

// Collects the placeholders in text order; false for an unterminated or over-long one.
bool CollectPlaceholders(const char* format, int length, PlaceholderList& list)
{
    int i = 0;
    while (i < length) {
        const char* brace = static_cast<const char*>(std::memchr(format + i, '{', static_cast<size_t>(length - i)));
        if (brace == nullptr)
            break;
        i = static_cast<int>(brace - format);
        // A lone '{' at the very end is no placeholder; FormatText drops it too.
        if (i + 1 >= length)
            break;
        // "{{" stands for a literal brace. FormatText has to skip it in the same way, since it
        // matches placeholders to the text purely by their order.
        if (format[i + 1] == '{') {
            i += 2;
            continue;
        }
        // The byte after '{' belongs to the placeholder even when it is '}'.
        int textStart = i + 1;
        // The search starts one byte late, so "{}" alone is unterminated, while "{}}" is a
        // placeholder with the text "}".
        const char* close = static_cast<const char*>(
            std::memchr(format + textStart + 1, '}', static_cast<size_t>(length - textStart - 1)));
        if (close == nullptr)
            return false;
        int textLength = static_cast<int>(close - (format + textStart));
        if (textLength > MaxPlaceholderText)
            return false;
        list.push_back(ParsePlaceholder(format + textStart, textLength));
        i = static_cast<int>(close - format) + 1;
    }
    return true;
}

bool Overlaps(const char* p, const char* buffer, int capacity)
{
    // Tests only where p begins. std::less gives a defined order even for pointers into unrelated
    // arrays, which the plain operators do not promise.
    return p != nullptr && buffer != nullptr && std::less_equal<const char*>()(buffer, p) &&
           std::less<const char*>()(p, buffer + capacity);
}

// The format or a text argument lies in the buffer that is about to be rewritten.
bool Aliases(const char* format, const FormatArgs& args, const char* buffer, int capacity)
{
    if (Overlaps(format, buffer, capacity))
        return true;
    for (int i = 0; i < args.GetCount(); ++i)
        if (args[i].kind == FormatArgument::KindText && args[i].value.text != nullptr &&
            Overlaps(args[i].value.text->GetPtr(), buffer, capacity))
            return true;
    return false;
}

} // namespace

namespace {

// The user's decimal separator, looked up once per formatting call rather than per placeholder
// (the lookup reads the environment).
struct RadixCache
{
    // Number of formatting calls now nested on this thread; the cached separator is used only
    // while it is above 0.
    int depth = 0;
    // Points into the user locale object, which LocaleObjects::User may free when the environment
    // changes. It is therefore forgotten at the start of each outermost call.
    const char* radix = nullptr;
};

thread_local RadixCache _radix;

// Only the outermost scope clears the cache; the nested call FormatText makes for overlapping
// input reuses the separator already found.
class FormatCallScope
{
public:
    FormatCallScope()
    {
        if (_radix.depth++ == 0)
            _radix.radix = nullptr;
    }
    ~FormatCallScope() { --_radix.depth; }
};

const char* UserRadix()
{
    // Outside a formatting call, as when FormatArg is called directly, nothing is cached and the
    // locale is asked each time.
    if (_radix.depth > 0 && _radix.radix != nullptr)
        return _radix.radix;
    const char* radix = nl_langinfo_l(RADIXCHAR, LocaleObjects::User());
    if (radix == nullptr || *radix == '\0')
        radix = ".";
    if (_radix.depth > 0)
        _radix.radix = radix;
    return radix;
}

} // namespace

FixedString::Arg::Arg() : index(0), type(Invalid), kind(FormatArgument::KindNone), width(0), precision(0), zeroFill(false)
{
    value.i64 = 0;
}

FixedString::Arg::Arg(const FormatArgument& argument) : Arg()
{
    kind = argument.kind;
    switch (argument.kind) {
    case FormatArgument::KindNone:
        type = S;
        value.text = &FormatArgument::_nullString;
        break;
    case FormatArgument::KindText:
        type = S;
        value.text = argument.value.text;
        break;
    // Error texts show integers as unsigned, so an int32 of -1 appears as 4294967295.
    case FormatArgument::KindInt32:
        type = U;
        value.i32 = argument.value.i32;
        break;
    case FormatArgument::KindInt64:
        type = U64;
        value.i64 = argument.value.i64;
        break;
    default:
        type = FInv;
        value.d = argument.value.d;
        break;
    }
}

bool FixedString::Arg::SetArg(const FormatArgument& argument)
{
    kind = argument.kind;
    // Copies the whole union whatever the kind. For text that is just the pointer, so the
    // argument's string must live until the placeholder has been written.
    std::memcpy(&value, &argument.value, sizeof(value));
    switch (type) {
    case N:
    case U:
    case X:
        // Kinds must match exactly, with no widening or narrowing: a 64-bit argument under "n" is
        // refused and needs "n64".
        return kind == FormatArgument::KindInt32;
    case N64:
    case U64:
    case X64:
        return kind == FormatArgument::KindInt64;
    case S:
        return kind == FormatArgument::KindText;
    case F:
    case FInv:
        return kind == FormatArgument::KindDouble;
    default:
        return false;
    }
}

FixedString::FixedString(const char* format, const FormatArgs& args) : FixedString()
{
    Format(format, args);
}

FixedString::FixedString(const std::string& format, const FormatArgs& args) : FixedString()
{
    Format(format, args);
}

FixedString::FixedString(const IString& format, const FormatArgs& args) : FixedString()
{
    Format(format, args);
}

void FixedString::Format(const char* format, const FormatArgs& args)
{
    FormatText(format, format ? static_cast<int>(std::strlen(format)) : 0, args);
}

void FixedString::Format(const std::string& format, const FormatArgs& args)
{
    // A quarter of the int range keeps the first buffer size in FormatText, twice the length plus
    // 128, from overflowing.
    if (format.size() > static_cast<size_t>(INT32_MAX / 4))
        throw std::bad_alloc();
    FormatText(format.data(), static_cast<int>(format.size()), args);
}

void FixedString::Format(const IString& format, const FormatArgs& args)
{
    FormatText(format.GetPtr(), format.GetPtr() ? format.GetLength() : 0, args);
}

void FixedString::FormatError(const IString& format, const FormatArgs& args)
{
    FormatErrorText(format.GetPtr(), format.GetPtr() ? format.GetLength() : 0, args);
}

// Works in three steps: collect the placeholders, bind each argument to the one bearing its index,
// then walk the format again and write literals and placeholders in text order. Nothing is written
// before all arguments are bound, so a mismatch never leaves half a result.
void FixedString::FormatText(const char* format, int formatLength, const FormatArgs& args)
{
    FormatCallScope scope;
    // Reallocating or overwriting the buffer would destroy a format or argument lying in it, so
    // such a call builds its result in a separate string and moves it in.
    if (Aliases(format, args, _buffer, _capacity)) {
        FixedString result;
        result.FormatText(format, formatLength, args);
        *this = std::move(result);
        return;
    }

    if (format == nullptr || formatLength <= 0) {
        // An empty format gives empty text, not null: a null string gets one zero byte.
        if (_buffer == nullptr)
            Reallocate(1);
        else
            Zero();
        return;
    }

    // A first guess only; EnsureRoom grows the buffer when arguments need more. A format of 10
    // bytes asks for 148.
    int wanted = 2 * formatLength + 128;
    if (_capacity < wanted)
        Reallocate(wanted);

    PlaceholderList placeholders;
    // Too many arguments are as wrong as too few.
    if (!CollectPlaceholders(format, formatLength, placeholders) || static_cast<int>(placeholders.size()) != args.GetCount()) {
        FormatErrorText(format, formatLength, args);
        return;
    }

    // Indexes may come in any order: in "{1,s} {0,n}" argument 0 binds to the second placeholder
    // and argument 1 to the first. As the counts are equal, finding every index proves that each
    // placeholder is bound exactly once.
    for (int j = 0; j < args.GetCount(); ++j) {
        int found = -1;
        for (int k = 0; k < static_cast<int>(placeholders.size()); ++k) {
            // Tested before the index, so an unknown type met during the search gives the error
            // text even when an index is missing too.
            if (placeholders[k].type == Arg::Invalid) {
                FormatErrorText(format, formatLength, args);
                return;
            }
            if (placeholders[k].index == static_cast<uint32_t>(j)) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            // A repeated index leaves another one unused: no text, and never what a reused
            // buffer held before.
            Zero();
            return;
        }
        if (!placeholders[found].SetArg(args[j])) {
            FormatErrorText(format, formatLength, args);
            return;
        }
    }

    int position = 0;
    // Counts placeholders in text order, the order in which CollectPlaceholders stored them,
    // independent of their argument indexes.
    int next = 0;
    int i = 0;
    while (i < formatLength) {
        const char* brace = static_cast<const char*>(std::memchr(format + i, '{', static_cast<size_t>(formatLength - i)));
        int literalEnd = brace ? static_cast<int>(brace - format) : formatLength;
        if (literalEnd > i) {
            EnsureRoom(position, literalEnd - i);
            std::memcpy(_buffer + position, format + i, static_cast<size_t>(literalEnd - i));
            position += literalEnd - i;
        }
        i = literalEnd;
        if (i >= formatLength)
            break;
        if (i + 1 >= formatLength)
            break; // a lone '{' at the very end is dropped
        if (format[i + 1] == '{') {
            EnsureRoom(position, 1);
            _buffer[position++] = '{';
            i += 2;
            continue;
        }
        // The same search succeeded in CollectPlaceholders, so a closing brace is certain to be
        // found.
        const char* close = static_cast<const char*>(std::memchr(format + i + 2, '}', static_cast<size_t>(formatLength - i - 2)));
        FormatArg(placeholders[next++], _capacity - position, &position);
        i = static_cast<int>(close - format) + 1;
    }
    // Makes room for the terminator even when nothing was written. A reused buffer was not cleared
    // beforehand, so this zero is what ends the new text.
    EnsureRoom(position, 0);
    _buffer[position] = '\0';
}

// Writes one bound placeholder at *position, moves the position past it and returns the capacity
// left. The width is a minimum and never cuts a longer value. Callers must set the final
// terminator themselves.
int FixedString::FormatArg(const Arg& placeholder, int /*room*/, int* position)
{
    // Widths and precisions beyond INT_MAX cannot be printed (printf fails on them).
    if (placeholder.width > INT_MAX || placeholder.precision > INT_MAX)
        return _capacity - *position;
    size_t width = placeholder.width;
    bool zero = width > 0 && placeholder.zeroFill;

    // Numbers are padded on the left. Room is reserved for the larger of length and width: one
    // digit at width 2 takes two bytes.
    auto put = [&](const char* text, size_t length) {
        EnsureRoom(*position, static_cast<int>(std::max(length, width)));
        *position += static_cast<int>(NumberText::RightAligned(_buffer + *position, text, length, width, zero));
    };

    char number[NumberText::IntegerRoom];
    switch (placeholder.type) {
    case Arg::N:
        put(number, static_cast<size_t>(NumberText::Decimal(number, static_cast<long long>(placeholder.value.i32))));
        break;
    case Arg::U:
        // Going through uint32_t first keeps -1 at 4294967295; a direct cast would extend the sign
        // and print 18446744073709551615.
        put(number, static_cast<size_t>(NumberText::Decimal(number, static_cast<unsigned long long>(static_cast<uint32_t>(placeholder.value.i32)))));
        break;
    case Arg::X:
        put(number, static_cast<size_t>(NumberText::Hex(number, static_cast<uint32_t>(placeholder.value.i32))));
        break;
    case Arg::N64:
        put(number, static_cast<size_t>(NumberText::Decimal(number, static_cast<long long>(placeholder.value.i64))));
        break;
    case Arg::U64:
        put(number, static_cast<size_t>(NumberText::Decimal(number, static_cast<unsigned long long>(placeholder.value.i64))));
        break;
    case Arg::X64:
        put(number, static_cast<size_t>(NumberText::Hex(number, static_cast<unsigned long long>(placeholder.value.i64))));
        break;
    case Arg::S: {
        const IString* text = placeholder.value.text;
        // A null text prints nothing, not even the padding of its width.
        if (text == nullptr || text->GetPtr() == nullptr)
            break;
        int length = text->GetLength();
        // Text is padded on the right and with blanks, even if zero fill was asked for: "ab" at
        // width 5 is followed by 3 blanks.
        int pad = static_cast<int>(width) > length ? static_cast<int>(width) - length : 0;
        EnsureRoom(*position, length + pad);
        std::memcpy(_buffer + *position, text->GetPtr(), static_cast<size_t>(length));
        std::memset(_buffer + *position + length, ' ', static_cast<size_t>(pad));
        *position += length + pad;
        break;
    }
    case Arg::F:
    case Arg::FInv: {
        int precision = static_cast<int>(placeholder.precision);
        char local[1024];
        int length = NumberText::Fixed(local, sizeof(local), placeholder.value.d, precision);
        if (length >= 0) {
            // Infinities and NaN are padded with blanks, since zeros before "inf" would make no
            // sense.
            zero = zero && std::isfinite(placeholder.value.d);
            const char* radix = placeholder.type == Arg::F ? UserRadix() : ".";
            // Left null when the separator is a plain point already or when the number has no
            // point, as with precision 0; the digits then go out unchanged.
            char* point = radix[0] == '.' && radix[1] == '\0'
                              ? nullptr
                              : static_cast<char*>(std::memchr(local, '.', static_cast<size_t>(length)));
            if (point == nullptr) {
                put(local, static_cast<size_t>(length));
            } else {
                // The user's separator in place of the point, exactly as printf would write it.
                std::string text(local, point);
                // Under a decimal comma "3.14" becomes "3,14". A separator may be longer than one
                // byte, so the text is rebuilt rather than patched in place.
                text += radix;
                text.append(point + 1, local + length);
                put(text.data(), text.size());
            }
            break;
        }
        // Only an enormous precision gets here: let printf build it, in the right locale.
        locale_t wanted = placeholder.type == Arg::F ? LocaleObjects::User() : LocaleObjects::C();
        // Switches the calling thread alone; the previous locale is put back after the conversion.
        locale_t previous = uselocale(wanted);
        int room = _capacity - *position;
        const char* conversion = width > 0 ? (zero ? "%0*.*f" : "%*.*f") : "%.*f";
        int n = width > 0 ? std::snprintf(_buffer + *position, static_cast<size_t>(room), conversion, static_cast<int>(width), precision, placeholder.value.d)
                          : std::snprintf(_buffer + *position, static_cast<size_t>(room), conversion, precision, placeholder.value.d);
        // snprintf returns the full length it wanted, without the terminator. A result of at least
        // `room` means the output was cut, so the buffer grows and the same conversion runs again.
        if (n >= room) {
            EnsureRoom(*position, n);
            room = _capacity - *position;
            if (width > 0)
                std::snprintf(_buffer + *position, static_cast<size_t>(room), conversion, static_cast<int>(width), precision, placeholder.value.d);
            else
                std::snprintf(_buffer + *position, static_cast<size_t>(room), conversion, precision, placeholder.value.d);
        }
        // A negative result means the conversion failed: the position stays and nothing is added.
        if (n > 0)
            *position += n;
        else
            _buffer[*position] = '\0';
        uselocale(previous);
        break;
    }
    default:
        break;
    }
    return _capacity - *position;
}

// Puts together the prefix, the format as given and the argument values, which follow each other
// without separators: 5 and "ab" appear as "5ab". Values are shown by their own kind, not by the
// placeholders' types.
void FixedString::FormatErrorText(const char* format, int formatLength, const FormatArgs& args)
{
    // Checked here as well because FormatError arrives without passing through FormatText.
    if (Aliases(format, args, _buffer, _capacity)) {
        FixedString result;
        result.FormatErrorText(format, formatLength, args);
        *this = std::move(result);
        return;
    }
    if (_buffer == nullptr)
        Reallocate(2 * std::max(formatLength, 0) + 128);
    Zero();
    int position = 0;
    auto put = [&](const char* bytes, int count) {
        // A null format is skipped, leaving the prefix and the arguments.
        if (bytes == nullptr || count <= 0)
            return;
        EnsureRoom(position, count);
        std::memcpy(_buffer + position, bytes, static_cast<size_t>(count));
        position += count;
    };
    put(ErrorPrefix, static_cast<int>(sizeof(ErrorPrefix) - 1));
    put(format, formatLength);
    put(ErrorArguments, static_cast<int>(sizeof(ErrorArguments) - 1));
    for (int i = 0; i < args.GetCount(); ++i) {
        Arg shown(args[i]);
        FormatArg(shown, _capacity - position, &position);
    }
    EnsureRoom(position, 0);
    _buffer[position] = '\0';
}

// Builds a printf directive and formats no value: conversion "d", width 5 and zero fill give
// "%05d". A null conversion leaves only the "%05" part.
void FixedString::FormatFixedWidth(FixedString& out, const char* conversion, int width, bool zeroFill)
{
    std::string text = "%";
    if (zeroFill)
        text += '0';
    text += std::to_string(width);
    text += conversion ? conversion : "";
    out.Copy(text);
}

} // namespace Qorva
