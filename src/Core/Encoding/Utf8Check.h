// Utf8Check: whether bytes are well-formed UTF-8 (what a JSON reader accepts), and the one
// printable form of bytes that are not, or that a terminal or a file format would act on.
#pragma once

#include <cstddef>
#include <string>

namespace Qorva {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0
// when the byte there starts none.
size_t Utf8SequenceLength(char const* bytes, size_t at, size_t count);
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(char const* bytes, size_t count);

// Which bytes EscapeBytes writes as \xNN besides those that start no well-formed sequence.
struct ByteEscapes
{
    // The C0 controls, DEL and the C1 controls (U+0080 to U+009F, each byte of the sequence):
    // a terminal acts on them, and a name loses its line or its meaning with them.
    bool controls = false;
    // With `controls`: tab, line feed and a carriage return right before a line feed stay, for
    // text shown line by line.
    bool keepLineBreaks = false;
    // U+FFFE and U+FFFF, which XML cannot carry.
    bool nonCharacters = false;
    // A backslash as "\\", so that the text reads back byte for byte.
    bool doubleBackslash = false;
};

// A name a host prints (a process, a file, a device, an interface, a volume, the host itself):
// one line, and a control byte never just vanishes so that two names read as one. Escaping it
// again changes nothing.
inline constexpr ByteEscapes HostNameEscapes{.controls = true};
// Text a host controls on the operator's terminal: lines stay lines, nothing else acts.
inline constexpr ByteEscapes TerminalEscapes{.controls = true, .keepLineBreaks = true};

// The bytes with every byte to escape written as \xNN (upper-case digits); every other
// sequence is copied as it is.
std::string EscapeBytes(char const* bytes, size_t count, ByteEscapes which);
// The same, appended to `shown`: a writer that reuses its buffer allocates nothing per text.
void AppendEscapedBytes(std::string& shown, char const* bytes, size_t count, ByteEscapes which);
// Whether EscapeBytes would change the bytes.
bool NeedsEscapes(char const* bytes, size_t count, ByteEscapes which);
// The trace's form: only the bytes that are not part of a well-formed sequence.
std::string EscapeInvalidUtf8(char const* bytes, size_t count);

// The bytes at the end that may still become a well-formed sequence, or a line break, with
// what comes next (0 to 3 bytes of an unfinished sequence, or a carriage return): text read
// piece by piece holds them back until the next piece, so that no sequence is escaped for
// having been cut by a read.
size_t UnfinishedTail(char const* bytes, size_t count);

} // namespace Qorva
