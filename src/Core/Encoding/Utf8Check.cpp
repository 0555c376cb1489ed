/*
 * Walks bytes one UTF-8 sequence at a time to validate them or to write unwanted ones as \xNN.
 * SequenceLength decides what is well formed, and EscapedLength adds the caller's ByteEscapes
 * choices on top. AppendEscapedBytes and NeedsEscapes both go by EscapedLength plus the same
 * backslash test, so their answers agree; a new rule must reach both. UnfinishedTail serves text
 * that arrives in pieces and uses the same lead and continuation rules.
 */
#include "Core/Encoding/Utf8Check.h"

#include "Core/Strings/AsciiCharacters.h"

namespace Qorva {

namespace {

// The length a lead byte announces and the range its second byte must lie in; 0 for a byte
// that leads no sequence.
size_t AnnouncedLength(unsigned char lead, unsigned char& low, unsigned char& high)
{
    low = 0x80;
    high = 0xBF;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only lead overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate, U+D800 to U+DFFF.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
        return 4;
    }
    return 0;
}

// How many of the `available` bytes after the lead at `at` continue its sequence.
size_t Continuations(unsigned char const* bytes, size_t at, size_t available, unsigned char low, unsigned char high)
{
    size_t i = 0;
    for (; i < available; ++i) {
        unsigned char const next = bytes[at + 1 + i];
        // Only the second byte has a range that depends on the lead; later ones need just the top
        // bits 10.
        bool const fits = i == 0 ? next >= low && next <= high : (next & 0xC0) == 0x80;
        if (!fits)
            break;
    }
    return i;
}

size_t SequenceLength(unsigned char const* bytes, size_t at, size_t count)
{
    unsigned char low, high;
    size_t const length = AnnouncedLength(bytes[at], low, high);
    if (length <= 1)
        return length;
    // Callers keep at below count, so the subtraction cannot wrap. The check must come before
    // Continuations, which reads without knowing the end.
    if (count - at < length)
        return 0;
    return Continuations(bytes, at, length - 1, low, high) == length - 1 ? length : 0;
}

// How many bytes at `at` are to be escaped (the whole sequence), or 0 with `length` set to the
// sequence to copy.
size_t EscapedLength(unsigned char const* bytes, size_t at, size_t count, ByteEscapes which, size_t& length)
{
    length = SequenceLength(bytes, at, count);
    // Only one byte is given up, and the scan resumes right after it: E2 82 41 becomes \xE2, \x82
    // and a plain A, so the valid letter survives.
    if (length == 0)
        return 1;
    unsigned char const lead = bytes[at];
    if (which.controls && length == 1 && (lead < 0x20 || lead == 0x7F)) {
        // A carriage return counts as a line break only with a line feed right after it; alone it
        // would move a terminal back to the start of the line.
        bool const lineBreak =
            lead == '\t' || lead == '\n' || (lead == '\r' && at + 1 < count && bytes[at + 1] == '\n');
        return which.keepLineBreaks && lineBreak ? 0 : 1;
    }
    // C2 80 to C2 9F encode U+0080 to U+009F. The lower bound needs no test, as the sequence is
    // already known to be well formed.
    if (which.controls && length == 2 && lead == 0xC2 && bytes[at + 1] < 0xA0)
        return 2;
    if (which.nonCharacters && length == 3 && lead == 0xEF && bytes[at + 1] == 0xBF && bytes[at + 2] >= 0xBE)
        return 3;
    return 0;
}

} // namespace

size_t Utf8SequenceLength(char const* bytes, size_t at, size_t count)
{
    return SequenceLength(reinterpret_cast<unsigned char const*>(bytes), at, count);
}

bool IsValidUtf8(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    for (size_t at = 0; at < count;) {
        size_t const length = SequenceLength(data, at, count);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string EscapeBytes(char const* bytes, size_t count, ByteEscapes which)
{
    std::string shown;
    // Enough when nothing is escaped; each escaped byte takes four characters, and the string
    // grows for those.
    shown.reserve(count);
    AppendEscapedBytes(shown, bytes, count, which);
    return shown;
}

void AppendEscapedBytes(std::string& shown, char const* bytes, size_t count, ByteEscapes which)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    for (size_t at = 0; at < count;) {
        size_t length = 0;
        size_t const escapes = EscapedLength(data, at, count, which, length);
        if (escapes == 0) {
            if (which.doubleBackslash && bytes[at] == '\\')
                shown += '\\';
            shown.append(bytes + at, length);
            at += length;
            continue;
        }
        // Each byte of the sequence gets its own escape, so C2 85 becomes \xC2\x85; the loop also
        // moves the outer position on.
        for (size_t end = at + escapes; at < end; ++at) {
            shown += "\\x";
            shown += UpperHexDigit(data[at], true);
            shown += UpperHexDigit(data[at], false);
        }
    }
}

bool NeedsEscapes(char const* bytes, size_t count, ByteEscapes which)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    for (size_t at = 0; at < count;) {
        size_t length = 0;
        // When the first test is false, length holds a sequence of at least one byte, so the step
        // below always moves forward.
        if (EscapedLength(data, at, count, which, length) != 0 || (which.doubleBackslash && bytes[at] == '\\'))
            return true;
        at += length;
    }
    return false;
}

std::string EscapeInvalidUtf8(char const* bytes, size_t count)
{
    return EscapeBytes(bytes, count, ByteEscapes{});
}

size_t UnfinishedTail(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    // The next piece may begin with the line feed that makes this a line break.
    if (count > 0 && data[count - 1] == '\r')
        return 1;
    // The longest sequence has four bytes, so an unfinished one has at most three.
    for (size_t tail = 1; tail <= 3 && tail <= count; ++tail) {
        size_t const at = count - tail;
        unsigned char low, high;
        size_t const length = AnnouncedLength(data[at], low, high);
        // For a piece ending in E2 82, the step at 82 finds no lead, and the step at E2 finds a
        // length of 3 with two bytes present, so 2 is returned. A piece ending in ED A0 gives 0,
        // since no further byte could make it valid.
        if (length > tail)
            return Continuations(data, at, tail - 1, low, high) == tail - 1 ? tail : 0;
        // An ASCII byte or a continuation that a lead further back may still own.
        if (length != 0)
            return 0;
    }
    return 0;
}

} // namespace Qorva
