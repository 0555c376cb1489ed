// ShellQuoting: puts paths, arguments and user names into remote command lines so that the POSIX
// shell takes them as one word, whatever they contain.
#pragma once

namespace Qorva {

class IString;
class String;

class ShellQuoting
{
public:
    // Always between single quotes, each single quote written as '\'' : 'a b' gives "'a b'",
    // "it's" gives "'it'\''s'", an empty text gives "''".
    static String Quote(const IString& text);
    // Unchanged when it holds only letters, digits and _ @ % + = : , . / - (and is not empty),
    // otherwise Quote.
    static String QuoteIfNeeded(const IString& text);

    // The index of the first byte below 0x20 or 0x7f, -1 when there is none: keys an interactive
    // shell's line editor or the terminal may act on even inside quotes, which the remote shell
    // never types. A name holding one is skipped, not quoted (the shells of some hosts have no
    // quoting that writes such a byte as data). Line feeds pass when `lineFeedAllowed` (the lines
    // of a script).
    static int FindControlByte(const IString& text, bool lineFeedAllowed = false);
    // The text for a log line: each such byte, and each byte that is not UTF-8, written as \xNN
    // ("eth\x15id").
    static String Visible(const IString& text);
};

} // namespace Qorva
