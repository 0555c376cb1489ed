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
};

} // namespace Qorva
