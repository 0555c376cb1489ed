/*
 * Pins the exact results of the URL, Base64 and UTF-8 converters and of the byte escapers, mostly
 * through tables of input and expected text. Contents are compared as std::string built with an
 * explicit length where zero bytes matter, so a zero inside the data counts. Several targets hold
 * old content before the call, which shows whether a converter replaces it, empties it or leaves
 * it alone. The tests after the namespace work on plain pointer and length pairs, and their tables
 * tie validity, escaping and the held-back tail of a partial read to the same byte rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Encoding/Base64.h"
#include "Core/Encoding/UrlEncoding.h"
#include "Core/Encoding/Utf8.h"
#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::TextOrNull;

// Takes the length from the buffer, so zero bytes inside the data survive; building from the
// pointer alone would stop at the first one.
std::string Bytes(Buffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(buffer._size));
}

TEST(UrlEncodingTest, EscapesEverythingButLettersAndDigits)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // The encoder works on bytes, not characters: the two bytes C3 A9 of one letter become two
    // escapes. Hex digits are lower case, a blank becomes %20 rather than '+', and even '-', '_',
    // '.' and '~' are escaped.
    std::vector<Case> cases = {
        {"a b/c", "a%20b%2fc"}, {"x-y_z.~", "x%2dy%5fz%2e%7e"}, {"\xc3\xa9", "%c3%a9"},
        {"AZaz09", "AZaz09"},   {"\n\x01\xff", "%0a%01%ff"},    {"", ""},
    };
    for (Case const& c : cases) {
        // The old text makes a converter that appends fail, and one that returns early on empty
        // input too.
        FixedString result("stale text");
        UrlEncoding::UrlEncode(String(c.in), result);
        EXPECT_EQ(TextOrNull(result), c.out) << c.in;
    }
}

TEST(Base64Test, EncodesStandardPaddedTextOnOneLine)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Lengths 1 to 6 cover both kinds of padding: one byte left over gives two characters and
    // "==", two give three and "=", none gives no padding. The last row needs its explicit length
    // because it ends in a zero byte; its bits split into 63, 63, 56 and 0, hence "//4A".
    std::vector<Case> cases = {
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (Case const& c : cases) {
        Buffer data;
        data.Copy(c.in.data(), static_cast<int>(c.in.size()));
        String result;
        Base64::Encode(&data, result);
        EXPECT_EQ(TextOrNull(result), c.out);
    }

    Buffer longer(100);
    for (int i = 0; i < 100; ++i)
        longer._data[i] = static_cast<unsigned char>(i);
    String text;
    Base64::Encode(&longer, text);
    // 100 bytes make 33 full groups of three and one of a single byte, so 34 * 4 = 136 characters.
    // That is longer than the 76 columns at which MIME encoders wrap, so a wrapping encoder would
    // fail the next check.
    EXPECT_EQ(text.GetLength(), 136);
    EXPECT_FALSE(text.Contains("\n"));

    Buffer back;
    NeverNull<Buffer> target(&back);
    Base64::Decode(text, target);
    EXPECT_EQ(Bytes(back), Bytes(longer));
}

TEST(Base64Test, EmptyBufferIsAFailureThatLeavesTheResult)
{
    // Must stand before the call to Encode, since the error line is read back from this state's
    // trace.
    Qorva::Test::ScopedStaticState state;
    Buffer empty;
    String result("unchanged");
    Base64::Encode(&empty, result);
    // Encode returns normally on an empty buffer and reports the failure in the trace alone, so a
    // caller sees only its own old text.
    EXPECT_EQ(TextOrNull(result), "unchanged");
    EXPECT_TRUE(state.Trace().Contains("[ERROR] Error converting binary buffer to base64"));
}

TEST(Base64Test, DecodeOfUndecodableTextIsEmpty)
{
    for (char const* text : {"", "!!!!", "@@@@@@@@"}) {
        Buffer result;
        // Old bytes in the target show that Decode empties it when nothing can be decoded, unlike
        // Encode, which keeps its result on failure.
        result.Copy("old", 3);
        NeverNull<Buffer> target(&result);
        Base64::Decode(String(text), target);
        EXPECT_EQ(result._size, 0) << text;
    }
    // Decodable text as the counterpart: a decoder that returned nothing at all would pass the
    // loop above.
    Buffer result;
    NeverNull<Buffer> target(&result);
    Base64::Decode(String("Zm9vYmFy"), target);
    EXPECT_EQ(Bytes(result), "foobar");
}

TEST(Utf8Test, ToBufferWithAndWithoutTerminator)
{
    NeverNullTransferable<Buffer> with(Utf8::ToBuffer(String("abc"), true).Release());
    // The terminator counts in the buffer's size: "abc" takes 4 bytes with it and 3 without.
    EXPECT_EQ(Bytes(*with.operator->()), std::string("abc\0", 4));
    NeverNullTransferable<Buffer> without(Utf8::ToBuffer(String("abc"), false).Release());
    EXPECT_EQ(Bytes(*without.operator->()), "abc");
}

TEST(Utf8Test, ToStringFromBytesStopsAtZeroOrCount)
{
    struct Case
    {
        std::string bytes;
        int count;
        std::string text;
        int consumed;
    };
    // The consumed count is the text's length plus one, even where no zero was read: "abcd" with a
    // count of 4 reports 5, and empty input reports 1. A caller that advances by it must allow for
    // a result beyond count.
    std::vector<Case> cases = {
        {std::string("ab\0cd", 5), 5, "ab", 3},
        {"abcd", 4, "abcd", 5},
        {"abcd", 2, "ab", 3},
        {"", 0, "", 1},
    };
    for (Case const& c : cases) {
        int consumed = -1;
        NeverNullTransferable<FixedString> text(Utf8::ToString(c.bytes.data(), c.count, consumed).Release());
        EXPECT_EQ(TextOrNull(*text.operator->()), c.text);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Utf8Test, ToStringIntoExistingTarget)
{
    FixedString target("abcdef");
    Utf8::ToString("abc", &target);
    EXPECT_EQ(TextOrNull(target), "abc");
    // The cast picks the character overload, as ToString takes a Buffer pointer too. A null source
    // empties the target instead of leaving "abc" in it.
    Utf8::ToString(static_cast<char const*>(nullptr), &target);
    EXPECT_EQ(target.GetLength(), 0);

    Buffer data;
    data.Copy("xy\0z", 4);
    FixedString fromBuffer("longer text here");
    Utf8::ToString(&data, &fromBuffer);
    EXPECT_EQ(TextOrNull(fromBuffer), "xy");
    NeverNullTransferable<FixedString> fresh(Utf8::ToString(&data).Release());
    EXPECT_EQ(TextOrNull(*fresh.operator->()), "xy");
}

TEST(Utf8Test, ToStringFromChainConsumesEverything)
{
    SocketBufferChain chain;
    Buffer* first = new Buffer(3);
    // The zero that ends the first piece ends the text, so "cd" from the second piece is not in
    // the result. It is still consumed: all 5 bytes are gone afterwards and GetByte gives -1.
    first->Copy("ab\0", 3);
    chain.AppendBuffer(new SocketBuffer(first));
    Buffer* second = new Buffer(2);
    second->Copy("cd", 2);
    chain.AppendBuffer(new SocketBuffer(second));

    NeverNullTransferable<FixedString> text(Utf8::ToString(chain).Release());
    EXPECT_EQ(TextOrNull(*text.operator->()), "ab");
    EXPECT_EQ(chain.GetTotalDataUnconsumed(), 0);
    EXPECT_EQ(chain.GetByte(), -1);
}

} // namespace
} // namespace Qorva

// Valid input comes back unchanged, while bytes that break the rules appear as \xHH in upper case
// with the ASCII around them kept. F4 90 80 80 has the right shape but would be U+110000, one past
// the last code point.
TEST(Utf8CheckTest, OnlyWellFormedUtf8PassesAndTheRestIsShownEscaped)
{
    struct Case
    {
        std::string bytes;
        bool valid;
        std::string shown;
    } const cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF.txt", false, "\\xFF.txt"},
        {"\xC0\xAF", false, "\\xC0\\xAF"},         // overlong '/'
        {"\xED\xA0\x80", false, "\\xED\\xA0\\x80"}, // a surrogate
        {"\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
        {"ab\xE2\x82", false, "ab\\xE2\\x82"},      // cut short
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Qorva::IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.shown;
        EXPECT_EQ(Qorva::EscapeInvalidUtf8(c.bytes.data(), c.bytes.size()), c.shown);
    }
}

// The one escaper in its forms: a host's name on one line, host text for the terminal, and the
// configuration's reversible form.
TEST(Utf8CheckTest, EachFormEscapesItsBytesAsHex)
{
    // Doubling the backslash is what makes this form reversible: a literal \x0A in the input
    // cannot be mistaken for an escaped line feed. It also escapes EF BF BE (U+FFFE), which the
    // other two forms leave as it is.
    constexpr Qorva::ByteEscapes config{.controls = true, .nonCharacters = true, .doubleBackslash = true};
    // In these rows the name and terminal forms differ only in tabs and line ends, which the
    // terminal keeps.
    struct Case
    {
        std::string bytes;
        std::string name;
        std::string terminal;
        std::string config;
    } const cases[] = {
        {"eth0", "eth0", "eth0", "eth0"},
        {"\xFF\xFE\x80\xC3", "\\xFF\\xFE\\x80\\xC3", "\\xFF\\xFE\\x80\\xC3", "\\xFF\\xFE\\x80\\xC3"},
        {"a\nb\tc", "a\\x0Ab\\x09c", "a\nb\tc", "a\\x0Ab\\x09c"},
        // A line end stays on the terminal; a carriage return alone would move the cursor back.
        {"a\r\nb\rc\r", "a\\x0D\\x0Ab\\x0Dc\\x0D", "a\r\nb\\x0Dc\\x0D", "a\\x0D\\x0Ab\\x0Dc\\x0D"},
        {"root@h\x1B]0;pwned\x07-\x1B[2J-:~# ", "root@h\\x1B]0;pwned\\x07-\\x1B[2J-:~# ",
         "root@h\\x1B]0;pwned\\x07-\\x1B[2J-:~# ", "root@h\\x1B]0;pwned\\x07-\\x1B[2J-:~# "},
        // DEL, the C1 CSI (U+009B) and a raw 0x9B, which an 8-bit terminal takes as CSI.
        {"\x7F\xC2\x9B\x9B", "\\x7F\\xC2\\x9B\\x9B", "\\x7F\\xC2\\x9B\\x9B", "\\x7F\\xC2\\x9B\\x9B"},
        {"caf\xC3\xA9 \xEF\xBF\xBE", "caf\xC3\xA9 \xEF\xBF\xBE", "caf\xC3\xA9 \xEF\xBF\xBE",
         "caf\xC3\xA9 \\xEF\\xBF\\xBE"},
        {"a\\b", "a\\b", "a\\b", "a\\\\b"},
        {std::string("nul\0!", 5), "nul\\x00!", "nul\\x00!", "nul\\x00!"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Qorva::EscapeBytes(c.bytes.data(), c.bytes.size(), Qorva::HostNameEscapes), c.name);
        EXPECT_EQ(Qorva::EscapeBytes(c.bytes.data(), c.bytes.size(), Qorva::TerminalEscapes), c.terminal);
        EXPECT_EQ(Qorva::EscapeBytes(c.bytes.data(), c.bytes.size(), config), c.config);
        // NeedsEscapes must agree with what EscapeBytes does: true exactly when the escaped name
        // differs from the input.
        EXPECT_EQ(Qorva::NeedsEscapes(c.bytes.data(), c.bytes.size(), Qorva::HostNameEscapes), c.name != c.bytes);
        // A name escaped once reads the same escaped again.
        EXPECT_EQ(Qorva::EscapeBytes(c.name.data(), c.name.size(), Qorva::HostNameEscapes), c.name);
    }
}

// Text read piece by piece: the tail that the next piece may finish waits for it.
TEST(Utf8CheckTest, AnUnfinishedSequenceOrLineEndAtTheEndWaits)
{
    struct Case
    {
        std::string bytes;
        // How many bytes at the end a reader holds back: 1 for a lone C3, 2 for E2 82, 3 for F0 9F
        // 98. E0 80 gives 0 because E0 must be followed by A0 or higher, so no later byte can
        // repair it.
        size_t tail;
    } const cases[] = {
        {"", 0},
        {"abc", 0},
        {"ab\r", 1},
        {"ab\r\n", 0},
        {"caf\xC3", 1},
        {"caf\xC3\xA9", 0},
        {"\xE2\x82", 2},
        {"\xF0\x9F\x98", 3},
        {"\xF0\x9F\x98\x80", 0},
        // Bytes no further byte can make whole are shown at once.
        {"\xE0\x80", 0},
        {"\xFF", 0},
        {"\x80\x80", 0},
        {"a\xC3\xA9\x80", 0},
    };
    // The failure message escapes the bytes, since a broken sequence would garble the test output.
    for (Case const& c : cases)
        EXPECT_EQ(Qorva::UnfinishedTail(c.bytes.data(), c.bytes.size()), c.tail)
            << Qorva::EscapeInvalidUtf8(c.bytes.data(), c.bytes.size());
}
