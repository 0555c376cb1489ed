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

    // A POSIX shell splits an unquoted variable into words and does arithmetic: its answer to
    // PosixProbe is PosixAnswer alone. zsh splits nothing, a C shell refuses the text. The probe
    // runs in a fresh copy of the login shell (`path -c`), so that what the login shell makes of
    // it never costs the typed line: a form every shell parses. Empty when the path is not one
    // that can be typed as it is into every shell (absolute, of letters, digits and . _ + - /).
    static std::string PosixProbe(std::string const& shellPath);
    static constexpr char const* PosixAnswer = "posix 2 42";
    static bool AnswersPosix(std::vector<std::string> const& lines);

    // The line typed (unframed) into the login shell to replace it with the session's shell:
    // bash where the host has it, else sh (Linux, Solaris); /usr/bin/sh, else sh from PATH
    // (HP-UX's POSIX shell). The login shell is replaced, not left below: the program's exit
    // ends the session, and the host's hang-up reaches the session's shell first. Just before
    // the replacement runs, the line prints ReadyText(token) (the typed words are split, so
    // the terminal's echo of the line never reads as it): what is typed next reaches the new
    // shell only, however fast it comes. A login shell that outlives a failed replacement (no sh
    // to start) prints RefusedText(token) instead; one that ends at it ends the session.
    enum class Target
    {
        Bash,
        PosixSh,
    };
    static std::string SwitchLine(Target target, std::string const& token);
    static std::string ReadyText(std::string const& token) { return "qorvashell " + token + " ready"; }
    static std::string RefusedText(std::string const& token) { return "qorvashell " + token + " refused"; }

    // The host part of the destination of an ssh argument list (the words after the program):
    // "user@host", "-l user host", "ssh://user@host:2222" and "[::1]" give the host. Empty when
    // the list names none.
    static std::string DestinationHost(std::vector<std::string> const& arguments);
};

} // namespace Qorva
