// IString helpers: compare, search, split and the locked console writer.
#include "Core/Strings/IString.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Checks.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

namespace {

// Beyond this many bytes offered in total, console output stops for good: a runaway loop
// must not fill a redirected log file or a CI console.
constexpr uint64_t StandardOutLimit = 10485760;

// Made on first use and never destroyed, so output from static destructors still finds it.
Lock& ConsoleLock()
{
    static Lock* lock = new Lock();
    return *lock;
}

// 64 bits: a 32-bit total would wrap after 4 GiB offered and start writing again.
uint64_t _stdoutBytes = 0;

bool IsEmailLocalByte(unsigned char c)
{
    // strchr also matches the terminator of its list, so without the zero test a zero byte in the
    // text would pass as a valid character.
    return IsAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

} // namespace

// The result counts from the start of the text, not from offset: looking for "b" in "abcb" from
// offset 2 gives 3. strstr stops at a zero byte, so anything behind an embedded one is not found.
int IString::Find(const char* pattern, int offset) const
{
    if (offset < 0)
        ThrowIndexOutOfRange("Find offset is negative");
    const char* text = GetPtr();
    if (pattern == nullptr || text == nullptr || offset >= GetLength())
        return -1;
    const char* found = std::strstr(text + offset, pattern);
    return found ? static_cast<int>(found - text) : -1;
}

bool IString::Contains(const char* pattern) const
{
    return pattern != nullptr && Find(pattern, 0) != -1;
}

int IString::Compare(const char* other) const
{
    const char* text = GetPtr();
    if (text == other)
        return 0;
    if (text == nullptr)
        return 1;
    if (other == nullptr)
        return -1;
    return std::strcmp(text, other);
}

int IString::Compare(const IString& other) const
{
    return Compare(other.GetPtr());
}

int IString::Compare(const char* other, int n) const
{
    const char* text = GetPtr();
    if (other == nullptr || text == nullptr)
        return -1;
    // A negative count (as the unsigned count it used to become) compares the whole texts.
    return n < 0 ? std::strcmp(text, other) : std::strncmp(text, other, static_cast<size_t>(n));
}

bool IString::EqualsCaseInsensitive(const IString& other) const
{
    const char* text = GetPtr();
    const char* that = other.GetPtr();
    // Two nulls are equal, but null and empty text are not. Past this test both pointers can go to
    // strcasecmp, which must not be given null.
    if (text == nullptr || that == nullptr)
        return text == that;
    if (text == that)
        return true;
    return strcasecmp(text, that) == 0;
}

bool IString::EqualsCaseInsensitive(const char* other) const
{
    const char* text = GetPtr();
    if (other == nullptr || text == nullptr)
        return text == other;
    return strcasecmp(text, other) == 0;
}

bool IString::EqualsCaseInsensitive(const char* other, int n) const
{
    const char* text = GetPtr();
    if (other == nullptr || text == nullptr)
        return text == other;
    return (n < 0 ? strcasecmp(text, other) : strncasecmp(text, other, static_cast<size_t>(n))) == 0;
}

// Compares bytes, so case matters. The length test keeps memcmp inside both buffers, and an empty
// prefix matches any text that is not null.
bool IString::BeginsWith(const IString& other) const
{
    const char* text = GetPtr();
    const char* that = other.GetPtr();
    if (text == nullptr || that == nullptr || other.GetLength() > GetLength())
        return false;
    return std::memcmp(text, that, other.GetLength()) == 0;
}

bool IString::EndsWith(const IString& other) const
{
    const char* text = GetPtr();
    const char* that = other.GetPtr();
    if (text == nullptr || that == nullptr || other.GetLength() > GetLength())
        return false;
    // The tail starts at the difference of the lengths: for "report.txt" and ".txt" that is 10 - 4
    // = 6.
    return std::memcmp(text + GetLength() - other.GetLength(), that, other.GetLength()) == 0;
}

bool IString::IsNumericString() const
{
    const char* text = GetPtr();
    int length = GetLength();
    if (text == nullptr || length <= 0)
        return false;
    for (int i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// One pass with two states, before and after the '@' that separates the parts. It checks the form
// alone, and a domain must contain a dot, so "user@localhost" is refused.
bool IString::IsValidEmailAddressFormat() const
{
    const char* text = GetPtr();
    if (text == nullptr)
        return false;
    int length = GetLength();
    bool inLocal = true;
    bool inQuotes = false;
    bool lastWasDot = false;
    bool domainHasDot = false;
    bool sawAt = false;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (inLocal) {
            if (inQuotes) {
                if (c == '"')
                    inQuotes = false;
            } else if (c == '"') {
                inQuotes = true;
                lastWasDot = false;
            } else if (c == '@') {
                inLocal = false;
                sawAt = true;
                // A dot that ends the local part must not carry over: with the flag still set, the
                // 'b' of "a.@b" would count as following a domain dot and the address would pass.
                lastWasDot = false;
            } else if (c == '.') {
                if (lastWasDot)
                    return false;
                lastWasDot = true;
            } else if (IsEmailLocalByte(c)) {
                lastWasDot = false;
            } else {
                return false;
            }
        } else {
            if (IsAsciiAlnum(c) || c == '-') {
                if (lastWasDot)
                    domainHasDot = true;
                lastWasDot = false;
            } else if (c == '.') {
                if (lastWasDot)
                    return false;
                lastWasDot = true;
            } else {
                return false;
            }
        }
    }
    if (inQuotes || !sawAt)
        return false;
    return domainHasDot;
}

// Null or empty text gives an empty list, even when empty tokens are kept. Otherwise "a,,b," split
// at "," gives "a", "", "b" and "", or just "a" and "b" with dropEmpty.
SimpleList<String> IString::Split(const char* separator, bool dropEmpty, bool trim)
{
    SimpleList<String> result;
    const char* text = GetPtr();
    int length = GetLength();
    if (text == nullptr || length == 0)
        return result;

    auto take = [&](int start, int end) {
        // Trimming comes before the empty test, so a token of nothing but blanks is dropped too
        // when both options are on.
        if (trim) {
            while (start < end && IsAsciiWhitespace(text[start]))
                ++start;
            while (end > start && IsAsciiWhitespace(text[end - 1]))
                --end;
        }
        if (end == start && dropEmpty)
            return;
        String token;
        token.Copy(text, start, end - start);
        result.Add(token);
    };

    // An empty separator would be found at every position without advancing.
    int separatorLength = separator ? static_cast<int>(std::strlen(separator)) : 0;
    int position = 0;
    if (separatorLength > 0) {
        for (;;) {
            int found = position < length ? Find(separator, position) : -1;
            if (found < 0)
                break;
            take(position, found);
            // Matches do not overlap: splitting "a,,,b" at ",," finds position 1, goes on at 3 and
            // leaves ",b" as the last token.
            position = found + separatorLength;
        }
    }
    take(position, length);
    return result;
}

SimpleList<String> IString::Split(const std::string& separator, bool dropEmpty, bool trim)
{
    return Split(separator.c_str(), dropEmpty, trim);
}

void IString::StandardOut() const
{
    WriteToStandardOut(false);
}

void IString::StandardOutPastLimit() const
{
    WriteToStandardOut(true);
}

void IString::WriteToStandardOut(bool pastLimit) const
{
    const char* text = GetPtr();
    if (text == nullptr)
        return;
    size_t length = static_cast<size_t>(GetLength());

    // Held for the count and the whole write loop, so texts from several threads cannot mix when
    // one goes out in pieces.
    StackLock hold(ConsoleLock());
    // Counted before the test, so dropped texts count too and the total never falls back under the
    // limit. The text that crosses it is dropped whole: at 10,485,000 bytes, another 1,000 make
    // 10,486,000 and nothing is written.
    _stdoutBytes += length;
    if (_stdoutBytes > StandardOutLimit && !pastLimit)
        return;
    bool failed = false;
    size_t written = 0;
    // A pipe or terminal may take the text in pieces; a lost tail would cut a console line.
    while (written < length) {
        ssize_t n = ::write(1, text + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero ends the loop as well, since repeating a write that makes no progress might never
        // finish.
        if (n <= 0) {
            failed = true;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (failed)
        XTrace::Error("Write to STDOUT failed.");
    std::fflush(stdout);
}

// Takes no lock and has no limit, so errors still appear after console output has stopped.
void IString::StandardError() const
{
    const char* text = GetPtr();
    if (text == nullptr)
        return;
    std::fwrite(text, 1, static_cast<size_t>(GetLength()), stderr);
    std::fflush(stderr);
}

} // namespace Qorva
