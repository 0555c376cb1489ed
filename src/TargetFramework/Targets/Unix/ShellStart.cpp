#include "TargetFramework/Targets/Unix/ShellStart.h"

#include <cstring>

namespace Qorva {

namespace {

// The ssh options that take a value, as its own word or joined to the letter.
constexpr char const* OptionsWithValue = "BbcDEeFIiJLlmOoPpQRSWw";

// "user@host", "user@host:port" of a URI, "[v6]" and "[v6]:port": the host alone.
std::string HostOf(std::string destination, bool uri)
{
    size_t const at = destination.rfind('@');
    if (at != std::string::npos)
        destination.erase(0, at + 1);
    if (!destination.empty() && destination[0] == '[') {
        size_t const close = destination.find(']');
        return close == std::string::npos ? destination.substr(1) : destination.substr(1, close - 1);
    }
    if (uri) {
        size_t const colon = destination.find(':');
        if (colon != std::string::npos)
            destination.erase(colon);
    }
    return destination;
}

// The destination word of an ssh argument list (the words after the program, whose own path may
// lead them; empty when it names none), whether it followed "--", and the user the last -l
// before it names.
struct Destination
{
    std::string word;
    bool afterDashes = false;
    std::string loginOption;
};

Destination FindDestination(std::vector<std::string> const& arguments)
{
    Destination found;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string const& word = arguments[i];
        if (word == "--") {
            if (i + 1 < arguments.size()) {
                found.word = arguments[i + 1];
                found.afterDashes = true;
            }
            return found;
        }
        if (word.size() > 1 && word[0] == '-') {
            // A run of flags; the first letter that takes a value takes the rest of the word,
            // or the next word when the word ends there.
            for (size_t letter = 1; letter < word.size(); ++letter)
                if (std::strchr(OptionsWithValue, word[letter]) != nullptr) {
                    if (word[letter] == 'l')
                        found.loginOption = letter + 1 < word.size()   ? word.substr(letter + 1)
                                            : i + 1 < arguments.size() ? arguments[i + 1]
                                                                       : std::string();
                    if (letter + 1 == word.size())
                        ++i;
                    break;
                }
            continue;
        }
        if (i == 0 && (word == "ssh" || (word.size() > 4 && word.compare(word.size() - 4, 4, "/ssh") == 0)))
            continue;
        found.word = word;
        return found;
    }
    return found;
}

} // namespace

ShellStart::FirstAnswer ShellStart::ReadFirstAnswer(std::vector<std::string> const& lines)
{
    FirstAnswer answer;
    if (!lines.empty())
        answer.operatingSystem = lines[0];
    // Only a path is the shell's: a line that is none is stty's complaint, SHELL being unset.
    if (lines.size() > 1 && !lines[1].empty() && lines[1][0] == '/')
        answer.loginShell = lines[1];
    return answer;
}

std::string ShellStart::SwitchLine(std::string const& token)
{
    // zsh looks a command word up among the functions first, even after exec or builtin, and
    // runs a function named exec, /bin/sh or echo for the line's words. Its dis_functions
    // parameter replaces such a function with a disabled one, which no look-up finds: an
    // assignment, where no function runs. Another shell leaves the expansion unexpanded. A C
    // shell, which would drop the whole line at a ${ it cannot read, sees the expansion inside
    // single quotes ("\" ends its double quotes, where a POSIX shell reads an escaped quote) and
    // finds no command of that name and goes on with the line. The guard and the switch are one
    // line, so that a login shell that keeps a history gains one line: every shell of a login
    // skips the unexpanded word (its inner braces are matched, never read as names), so none
    // refuses the line for it.
    static constexpr char const* FunctionGuard =
        "ostivZ=\"\\\"'\"${ZSH_VERSION+${dis_functions[exec]::=:}${dis_functions[/bin/sh]::=:}"
        "${dis_functions[echo]::=:}}\"'\"\\\"";
    // Run by a plain `sh -c`, which reads no start file: no quote of its own (the whole is one
    // quoted word for the login shell) and no "!" (a C shell's history takes it even there).
    // bash is looked up with `which`, which may print a complaint instead of a path (Solaris),
    // hence the path check. The prompts are set, not unset: a Bourne shell cannot unset them.
    // The login's ENV is kept once: a line typed twice (an attended login's shell slow to
    // answer the first) runs the second time in the session's shell, whose ENV is empty.
    std::string const choose =
        "ostivT=${TMOUT-}; unset TMOUT PROMPT_COMMAND BASH_ENV; PS1=\"$ \"; PS2=\"> \"; ostivA=; "
        "case `uname` in HP-UX*) ostivS=/usr/bin/sh; [ -x \"$ostivS\" ] || ostivS=sh ;; "
        "*) ostivS=`which bash 2>/dev/null`; case \"$ostivS\" in /*) [ -x \"$ostivS\" ] && ostivA=b || ostivS=sh ;; "
        "*) ostivS=sh ;; esac ;; esac; ";
    std::string const start =
        "case \"${ostivV-}\" in \"\") ostivV=${ENV+x$ENV}; ostivV=${ostivV:-e} ;; esac; ENV=; export ostivV ENV; "
        "unset ostivT; "
        "case \"$ostivA\" in b) exec \"$ostivS\" --noprofile --norc +o history ;; esac; "
        "HISTFILE=/dev/null; export HISTFILE; exec \"$ostivS\"";
    return std::string(FunctionGuard) + "; POSIXLY_CORRECT=1; \"\"exec /bin/sh -c '" + choose +
           "echo \"qorva\"\"shell " + token + " ready${ostivT:+ tmout=$ostivT} shell=$ostivS\"; " + start +
           "'; echo \"qorva\"\"shell " + token + " refused $SHELL\"\n";
}

std::string ShellStart::FirstLine(std::string const& clean, std::string const& token)
{
    return clean + "; echo \"qorva\"\"shell " + token + " started\"\n";
}

int ShellStart::ReadIdleLogout(std::string const& restOfLine)
{
    std::string const tag = " tmout=";
    if (restOfLine.compare(0, tag.size(), tag) != 0)
        return 0;
    // The login's own value, as its shell would read it: leading digits, capped.
    long seconds = 0;
    for (size_t i = tag.size(); i < restOfLine.size() && restOfLine[i] >= '0' && restOfLine[i] <= '9'; ++i) {
        seconds = seconds * 10 + (restOfLine[i] - '0');
        if (seconds > 1000000000L)
            return 1000000000;
    }
    return static_cast<int>(seconds);
}

std::string ShellStart::ReadSessionShell(std::string const& restOfLine)
{
    std::string const tag = " shell=";
    size_t const at = restOfLine.find(tag);
    return at == std::string::npos ? std::string() : restOfLine.substr(at + tag.size());
}

std::string ShellStart::ReadRefusingShell(std::string const& restOfLine)
{
    if (restOfLine.size() < 2 || restOfLine[0] != ' ' || restOfLine[1] != '/')
        return {};
    return restOfLine.substr(1);
}

std::string ShellStart::DestinationHost(std::vector<std::string> const& arguments)
{
    Destination const found = FindDestination(arguments);
    if (!found.afterDashes && found.word.rfind("ssh://", 0) == 0) {
        std::string rest = found.word.substr(6);
        size_t const slash = rest.find('/');
        if (slash != std::string::npos)
            rest.erase(slash);
        return HostOf(rest, true);
    }
    return HostOf(found.word, false);
}

std::string ShellStart::DestinationUser(std::vector<std::string> const& arguments)
{
    Destination const found = FindDestination(arguments);
    // The destination's own user wins over -l, as in ssh.
    std::string destination = found.word;
    if (destination.rfind("ssh://", 0) == 0)
        destination = destination.substr(6, destination.find('/', 6) - 6);
    size_t const at = destination.rfind('@');
    return at == std::string::npos ? found.loginOption : destination.substr(0, at);
}

} // namespace Qorva
