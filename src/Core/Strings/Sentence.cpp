/*
 * Cuts a text into words in one left-to-right scan. The constructors only pick a break rule and a
 * range for Parse, which appends each non-empty run between breaks to _words. A null text adds no
 * words.
 */
#include "Core/Strings/Sentence.h"

#include "Core/Strings/IString.h"

namespace Qorva {

Sentence::Sentence(IString const& text)
{
    Parse(text, ' ', SplitAtWhitespace, 0, 0);
}

Sentence::Sentence(IString const& text, char separator)
{
    Parse(text, separator, SplitAtSeparator, 0, 0);
}

Sentence::Sentence(IString const& text, char separator, int start, int end)
{
    Parse(text, separator, SplitAtSeparator, start, end);
}

Sentence::Sentence(int mode, IString const& text)
{
    Parse(text, '\0', mode, 0, 0);
}

void Sentence::Parse(IString const& text, char separator, int mode, int start, int end)
{
    char const* p = text.GetPtr();
    if (!p)
        return;
    int length = text.GetLength();
    // An end of 0, below 0 or past the text means the whole length: with length 5, ends 0 and 9
    // both give 5.
    int scanEnd = (end > 0 && end < length) ? end : length;
    if (start < 0)
        start = 0;

    auto isBreak = [&](unsigned char c) {
        if (mode == SplitAtWhitespace)
            return c == ' ' || (c >= 9 && c <= 13);
        if (mode == SplitAtLineBreaks)
            return c == '\n' || c == '\r';
        // Both sides are unsigned, so a separator byte above 127 still matches where char is
        // signed.
        return c == static_cast<unsigned char>(separator);
    };

    int wordStart = start;
    for (int i = start; i < scanEnd; ++i) {
        if (!isBreak(static_cast<unsigned char>(p[i])))
            continue;
        // Adjacent breaks give no word: "a,,b" at ',' adds "a" at i = 1, nothing at i = 2, and "b"
        // after the loop.
        if (i > wordStart) {
            String* word = new String();
            word->Copy(p, wordStart, i - wordStart);
            _words.Add(word);
        }
        wordStart = i + 1;
    }
    if (scanEnd > wordStart) {
        String* word = new String();
        word->Copy(p, wordStart, scanEnd - wordStart);
        _words.Add(word);
    }
}

} // namespace Qorva
