// ShellStart: the texts typed into a host's login shell before the session runs in a POSIX shell
// of the program's choosing, and the pure reading of their answers. A login shell may be bash,
// dash, a ksh, zsh or a C shell: every text here is one that all of them parse, so that each
// answers its frame (a C shell drops a whole typed line at a syntax error, its end marker with it).
#pragma once

#include <string>
#include <vector>

namespace Qorva {

class ShellStart
{
public:
    // Framed as the first command after the login. The terminal goes raw last on the line, so
    // the answers of uname and of the environment's SHELL come first and a complaint of stty's
    // (a host whose terminal refuses the switch) after them; the next command is typed only once
    // the frame's end arrived, when the shell has taken the switch and reads no line cut by it.
    static constexpr char const* FirstCommand = "uname; printenv SHELL; stty raw -echo";

    // The frame's output lines as uname's answer and the login shell's path (empty when SHELL is
    // not set: printenv then prints nothing).
    struct FirstAnswer
    {
        std::string operatingSystem;
        std::string loginShell;
    };
    static FirstAnswer ReadFirstAnswer(std::vector<std::string> const& lines);

    // Typed into the shell that reads the lines (whatever SHELL names), in two frames. The first
    // tells a C shell, whose "$?name" says whether the variable is set, from the others, where
    // it is the last status and the name: a C shell answers "q0" or "q1". It is the one text
    // here a C shell reads without an error, and a C shell drops a whole typed line at one, its
    // end marker with it. The second, for the others, tells a POSIX shell that can name its
    // functions (typeset, so that the user's can be dropped): it splits an unquoted variable
    // into words and does arithmetic, and answers PosixAnswer alone; zsh splits nothing, dash
    // names no function.
    static constexpr char const* CShellProbe = "echo \"q$?ostivZ\"";
    static bool AnswersCShell(std::vector<std::string> const& lines);
    static constexpr char const* PosixProbe =
        "ostivW=\"1 2\"; set -- $ostivW; (typeset +f) >/dev/null 2>&1 && echo \"posix $# $((6*7))\"";
    static constexpr char const* PosixAnswer = "posix 2 42";
    static bool AnswersPosix(std::vector<std::string> const& lines);

    // The line typed (unframed) into the login shell to replace it with the session's shell:
    // bash where the host has it, else sh (Linux, Solaris); /usr/bin/sh, else sh from PATH
    // (HP-UX's POSIX shell). The login shell is replaced, not left below: the program's exit
    // ends the session, and the host's hang-up reaches the session's shell first. Just before
    // the replacement runs, the line prints ReadyText(token) (the typed words are split, so
    // the terminal's echo of the line never reads as it): what is typed next reaches the new
    // shell only, however fast it comes. A login shell that outlives a failed replacement (no sh
    // to start) prints RefusedText(token) instead; one that ends at it ends the session. The new
    // shell starts with ENV empty, so that a POSIX sh reads no start file whose functions it could
    // not drop (bash reads its own, and drops them later); the login's value waits in ostivV for
    // RestoreEnvironment.
    enum class Target
    {
        Bash,
        PosixSh,
    };
    static std::string SwitchLine(Target target, std::string const& token);
    static std::string ReadyText(std::string const& token) { return "qorvashell " + token + " ready"; }
    static std::string RefusedText(std::string const& token) { return "qorvashell " + token + " refused"; }
    // Run in the session's shell, first: ENV as the login had it (unset where it was), in a
    // switched shell; nothing in a kept one.
    static constexpr char const* RestoreEnvironment =
        "case \"${ostivV-}\" in x*) ENV=${ostivV#x} ;; e) unset ENV ;; esac; unset ostivV";

    // The host part of the destination of an ssh argument list (the words after the program):
    // "user@host", "-l user host", "ssh://user@host:2222" and "[::1]" give the host. Empty when
    // the list names none.
    static std::string DestinationHost(std::vector<std::string> const& arguments);
};

} // namespace Qorva
