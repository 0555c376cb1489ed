// Sentence: a text cut into non-empty words at a separator, line breaks or whitespace.
#pragma once

#include "Core/Containers/List.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;

class Sentence
{
public:
    enum Mode { SplitAtSeparator = 0, SplitAtLineBreaks = 1, SplitAtWhitespace = 2 };

    // Whitespace: the blank and bytes 9 to 13.
    explicit Sentence(IString const& text);
    Sentence(IString const& text, char separator);
    // From `start` up to `end` (exclusive; 0 or >= the length means the end of the text).
    Sentence(IString const& text, char separator, int start, int end);
    // 0 splits at the zero byte (the text stays one word), 1 at LF or CR, 2 at whitespace.
    Sentence(int mode, IString const& text);

    Sentence(Sentence const&) = delete;
    Sentence& operator=(Sentence const&) = delete;

    void Parse(IString const& text, char separator, int mode, int start, int end);

    List<String> _words;
};

} // namespace Qorva
