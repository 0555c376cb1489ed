// ShellStart: the line typed into a host's login shell to replace it with a POSIX shell of the
// program's choosing, the first command of that shell, and the pure reading of their answers. A
// login shell may be bash, dash, a ksh, zsh or a C shell, with the user's start files.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

class ShellStart
{
public:
    // Framed as the first command in the session's shell. The terminal goes raw last on the line, so
    // the answers of uname and of the environment's SHELL come first and a complaint of stty's
    // (a host whose terminal refuses the switch) after them; the next command is typed only once
    // the frame's end arrived, when the shell has taken the switch and reads no line cut by it.
    // Raw but for the signal keys: the close interrupts a command of the program's that never
    // ended with Ctrl-C (no command ever holds a control byte), which a shell's hang-up trap
    // would otherwise wait for.
    static constexpr char const* FirstCommand = "uname; printenv SHELL; stty raw -echo isig";

    // The frame's output lines as uname's answer and the login shell's path (empty when SHELL is
    // not set: printenv then prints nothing).
    struct FirstAnswer
    {
        std::string operatingSystem;
        std::string loginShell;
    };
    static FirstAnswer ReadFirstAnswer(std::vector<std::string> const& lines);

    // The line typed (unframed) into the login shell, first, to replace it with the session's
    // shell: a guard that takes zsh's functions off the switch's words, then the switch itself;
    // it may land in a history the login shell keeps, nothing after it. The session's shell
    // is a fresh interactive shell that reads none of the user's start files, so that no alias,
    // function, trap, prompt command or option of theirs reaches the program's commands, with
    // the PATH and environment the login set. The login shell runs nothing of the program's but
    // this line, which every shell parses (a C shell drops a whole line at a syntax error) and
    // which no definition of the user's turns: the assignment puts bash into its POSIX mode,
    // where exec, a special built-in, is found before a function of its name (dash and the Korn
    // shells find it so anyway, zsh once the guard disabled the function); the quotes keep an
    // alias off it, and a C shell still takes the quoted word as its built-in; the sh is named by
    // its path, as mksh and zsh run a function named sh for `exec sh`. A plain sh then chooses
    // the session's shell: bash where the host has it, with no start file and no history; else
    // sh (HP-UX: /usr/bin/sh, its POSIX shell) with ENV empty and HISTFILE /dev/null, which a
    // Korn shell writes nothing to. TMOUT, a prompt command and the prompts are left behind: the
    // host's idle logout would end the session between two polls. The login shell is replaced,
    // not left below: the program's exit ends the session, and the host's hang-up reaches the
    // session's shell first. Just before the replacement runs, the line prints ReadyText(token),
    // with " tmout=N" after it where the login exported a TMOUT, then " shell=" and the session's
    // shell as the sh chose it (the typed words are split, so
    // the terminal's echo of the line never reads as it). It is the intermediate sh's word, said
    // before the new shell runs: only FirstLine is typed next, and the rest once the new shell
    // answered it. A login shell that outlives a failed replacement (no sh to start, exec
    // disabled, a restricted shell) prints RefusedText(token) instead, with " " and the login
    // shell's path (SHELL) after it; one that ends at it ends the session. The
    // login's ENV waits in ostivV for RestoreEnvironment. su's shell is replaced the same way.
    // An attended login types this line where its shell seems to wait, as its probe: typed
    // again there, it runs in the session's shell, which it replaces by another alike.
    static std::string SwitchLine(std::string const& token);
    static std::string ReadyText(std::string const& token) { return "qorvashell " + token + " ready"; }
    static std::string RefusedText(std::string const& token) { return "qorvashell " + token + " refused"; }
    // The first line typed into the session's shell, once the switch said it is ready: `clean`
    // (the user's definitions gone), then the new shell's own word, StartedText(token). A shell
    // that has not taken the terminal yet may be slow to read it, however loaded its host: the
    // next line is typed only once this word came, to a shell that reads.
    static std::string FirstLine(std::string const& clean, std::string const& token);
    static std::string StartedText(std::string const& token) { return "qorvashell " + token + " started"; }
    // The idle logout the login had, from the rest of the ready line (what follows ReadyText up
    // to the line's end): its seconds, or 0 where it had none.
    static int ReadIdleLogout(std::string const& restOfLine);
    // The session's shell the switch starts, from the rest of the ready line; empty where it
    // names none.
    static std::string ReadSessionShell(std::string const& restOfLine);
    // The login shell's path from the rest of the refused line; empty where it names none.
    static std::string ReadRefusingShell(std::string const& restOfLine);
    // Run in the session's shell, first: ENV as the login had it (unset where it was).
    static constexpr char const* RestoreEnvironment =
        "case \"${ostivV-}\" in x*) ENV=${ostivV#x} ;; e) unset ENV ;; esac; unset ostivV";

    // The host part of the destination of an ssh argument list (the words after the program):
    // "user@host", "-l user host", "ssh://user@host:2222" and "[::1]" give the host. Empty when
    // the list names none.
    static std::string DestinationHost(std::vector<std::string> const& arguments);
    // The user an ssh argument list names: "user@host", "-l user", "ssh://user@host". Empty when
    // it names none (ssh then logs in as this machine's user).
    static std::string DestinationUser(std::vector<std::string> const& arguments);
};

} // namespace Qorva
