// RemoteShell: the framed command protocol over an interactive remote shell on the ssh child's
// pseudo-terminal. Every command is sent between echoes of "<qorvadata TOKEN>" and
// "</qorvadata TOKEN>", with a token drawn afresh for each command; its output is the lines
// between the markers. Where the owner's shell carries the outcome, a status marker line
// "<qorvastatus TOKEN>STATUS" and, when the command wrote to its standard error, an error marker
// line "<qorvaerror TOKEN>FIRST-LINE" come between its output and the end marker.
#pragma once

#include <string>

#include "Core/Framework/Reference/Reference.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"

namespace Qorva {

class IString;
class String;

class RemoteShell
{
public:
    // Whatever a host prints may be written by any of its users (a process name, a file), so the
    // markers hold a token nobody can guess before the command is typed. The typed line splits
    // the word ("<qorva""data"), so the terminal's echo of the line never reads as a marker.
    // {0} and {2} are the token, {1} the command.
    static constexpr const char* FrameFormat =
        "echo \"<qorva\"\"data {0,s}>\"; {1,s}; echo \"</qorva\"\"data {2,s}>\";\n";
    // Hex digits of the token: 64 bits from the process's random source.
    static constexpr int TokenLength = 16;
    // The marker lines as the shell prints them for a token.
    static std::string BeginMarker(const std::string& token) { return "<qorvadata " + token + ">"; }
    static std::string EndMarker(const std::string& token) { return "</qorvadata " + token + ">"; }
    // Sent to every shell the collector types into (after the login, after su). It turns off the
    // line editor, which takes control bytes as keys even inside quotes; its options are tried in
    // a subshell first, as a shell that lacks them may end at the error. And it refuses other
    // users' messages (write, wall) to the login's terminal, which would land inside the reply of
    // whatever command runs: mesg only where the host has it, so that a missing one puts no error
    // in a reply, and with the terminal on standard error too, where older ones look for it.
    // command -v, not type: some shells have type only as an alias, gone with the user's.
    static constexpr const char* ShellSettings =
        "(set +o emacs +o vi) 2>/dev/null && set +o emacs +o vi; command -v mesg >/dev/null 2>&1 && mesg n";
    // Run once in a POSIX shell before anything else is defined in it: the aliases and functions
    // it holds (those bash takes from the environment where the user exported them, or those of
    // a start file su's shell read: rm -i, df -h, a function named like a tool) would change what
    // the program's commands do, and its removals would ask. The shell reads it as a line of its
    // own, as aliases are taken when a line is read. The assignment puts bash into its POSIX
    // mode, where unset, a special built-in, is found before a function of its name; the
    // functions that could stand for what names the others go first, then those the shell
    // itself names (bash's declare -F, a Korn shell's typeset +f). The mode ends with the
    // variable (which also keeps GNU tools from their POSIX output forms). A function named
    // echo breaks any frame, so the text needs none. PATH and the environment stay.
    static constexpr const char* DropUserDefinitions =
        "POSIXLY_CORRECT=1; \\unset -f builtin command declare typeset unalias 2>/dev/null; \\unalias -a 2>/dev/null; "
        "for ostivF in `(declare -F || typeset +f) 2>/dev/null`; do case $ostivF in "
        "declare|-f*|function) ;; *) \\unset -f \"${ostivF%\\(\\)}\" 2>/dev/null ;; esac; done; "
        "\\unset ostivF POSIXLY_CORRECT";
    // Run once in a prepared POSIX shell (bash, or a host's POSIX sh) before its owner says
    // CarriesOutcome: names the file each command's standard error goes to, made afresh by the
    // shell itself with noclobber (never through a link planted at the name), readable by the
    // login's user alone. Where it cannot be made, standard error goes to /dev/null: the status
    // still comes back, and the shell's words why (a full /tmp) come out after
    // ErrorFileSweep::RefusedTag: the only output of the set-up. The name waits in ostivAsked
    // for a loop's start, which makes the file once there is room (the loops' lease needs it).
    static constexpr const char* OutcomeSetup =
        "ostivErr=/tmp/ostiv.err.$$; ostivWhy=`(umask 077; set -C; : >\"$ostivErr\") 2>&1` || "
        "{ printf '%s\\n' \"ostivErr refused: $ostivWhy\"; ostivAsked=$ostivErr; ostivErr=/dev/null; }; "
        "unset ostivWhy";
    // ErrorFileSweep::NamespaceProbe, then OutcomeSetup with a fresh random part and the login's
    // PID namespace in the file's name: a login whose process id was used before (a login killed
    // outright left its file; hosts whose PID namespaces share /tmp) still gets a file of its
    // own, and the next login tells whose it is. OutcomeSetup as it is (after the probe) when no
    // random part can be drawn.
    static std::string OutcomeSetupCommand();
    // A fresh token of TokenLength hex digits from the process's random source; false when none
    // can be drawn (never a fixed one).
    static bool DrawToken(std::string& token);
    // Removes that file; every exit trap and the close of a login that ran OutcomeSetup run it.
    // rm as the system places it (command -p), whatever PATH the user's start files left: a
    // PATH without it would leave the file in /tmp for good. A Bourne shell without `command`
    // takes it from /bin (Linux, Solaris, HP-UX alike).
    static constexpr const char* OutcomeCleanup =
        "case \"$ostivErr\" in /tmp/*) command -p rm -f \"$ostivErr\" 2>/dev/null || /bin/rm -f \"$ostivErr\" ;; "
        "esac";
    // The cause 2002 with the reconnect bit once discovery is complete, with the fatal bit before.
    static constexpr int ErrorCodeAfterDiscovery = 0x400007D2;
    static constexpr int ErrorCodeBeforeDiscovery = 0x200007D2;
    static constexpr int DefaultTimeoutSeconds = 30;

    // The ssh host target passes its pseudo-terminal's master descriptor for both directions.
    RemoteShell(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner);
    virtual ~RemoteShell() = default;

    // Frames the command with a fresh token (with the outcome when the owner CarriesOutcome:
    // RemoteShellOutcome) and writes all of it: 0, or -1 (logged and reported to the owner). When
    // the owner's shell is out of step, a no-op is framed and read to its end first; its failure
    // is the command's. A command holding a byte below 0x20 other than a line feed, or 0x7f, is
    // not typed at all (a line editor takes such bytes as keys): -1 with an Error line, the owner
    // not told. So is a command whose token cannot be drawn (never a fixed one).
    int SendCommand(const IString& command);
    // Writes the text as it is (no framing, no line feed added), for interactive programs.
    int SendCommandNoWrapper(const IString& text);
    // Reads until the last framed command's own end marker arrives at the end of a line; the
    // reply is what lies between its own begin marker line and that end marker, and all else
    // (an earlier command's late output, the echo of the typed line) is dropped. A reply framed
    // with the outcome ends its output at its status marker; one without that marker, or with no
    // number after it, is malformed. The time-out (0 means 30 seconds) bounds the whole call. 0
    // with a complete reply, else -1: logged, reported to the owner unless option bit 0 is set,
    // and the owner's shell marked out of step.
    int ReadResponse(int timeoutSeconds, readresponse_option option);
    // Reads, typing nothing, until the end marker of the owner's late command arrives at the end
    // of a line, or the time-out passes: true when it came (the owner then has no late command),
    // false otherwise, the owner told that the command never ended.
    bool AwaitLateEnd(int timeoutSeconds);
    // Collects what the shell prints. With an empty expected text: for the whole time-out, then
    // 0. Otherwise until the expected text appears (letter case ignored): 0, or -1 as a time-out
    // when it does not appear in time, so that nothing is typed at a prompt that never came.
    int WaitForResponse(int timeoutSeconds, const IString& expected);

    // The output lines of the last reply, empty lines skipped; false at the end. A line ends at a
    // line feed only: a carriage return or backspace inside it is the host's and stays.
    bool ReadLine(String& line);
    // The same as ReadLine: a line holding a marker's words is output like any other.
    bool GetNextLine(String& line);
    // The status and first standard-error line of the last complete reply to a command framed
    // with the outcome; unknown after any other reply, a failed one, or before one was read. With
    // the outcome the output lines hold standard output alone.
    const CommandOutcome& Outcome() const { return _outcome; }

    // The last framed command as it was sent.
    const IString& GetCommand() const { return _command; }
    // The token of the last framed command.
    const std::string& GetToken() const { return _token; }

protected:
    // True, with an Error line naming it as \xNN, when a host's name holds a byte that is never
    // typed (ShellQuoting::FindControlByte): that name is skipped, the shell itself is fine.
    bool SkipsName(const IString& name) const;
    // Sends a "[ test ] && echo \"true\" || echo \"false\"" format with the path quoted into it;
    // true when the first answer line is "true". A failed step clears remoteShellOk; a skipped
    // name (SkipsName) gives false and leaves it.
    bool AskTrueOrFalse(const char* format, const IString& path, bool& remoteShellOk);

private:
    // Abandoned: the owner's close began during the wait.
    enum class WaitResult { Data, TimeUp, Failed, Abandoned };

    int ErrorCode() const;
    bool CommandCarriesPassword() const;
    void StartReply();
    char* ReplyData();
    // Waits for and appends one piece of the reply; logs a select or read failure or a closed
    // connection (unless the owner is shutting down). Once the owner is shutting down it takes
    // only what has come: Abandoned when nothing has.
    WaitResult ReadPiece(DescriptorIo::Clock::time_point deadline);
    // ReadResponse without the out-of-step mark.
    int ReadReply(int timeoutSeconds, readresponse_option option);
    int FailReply(readresponse_option option);
    int FindEndMarker(int& searchFrom) const;
    int FindBeginMarker(int endMarker) const;
    // Takes the reply that the end marker found ends: nullptr, or what is wrong with it (""
    // for a reply without its begin marker) when it is malformed.
    const char* TakeReply(int endMarker);
    void FrameCommand(const IString& command);
    // False, with an Error line and nothing framed, when no token can be drawn.
    bool FrameWithNewToken(const IString& command);
    // Keeps the refused command for the trace and forgets the last frame (nothing can end a
    // reply then); one Error line that never shows a password.
    void RefuseCommand(const char* reason, const IString& command);
    // The no-op read to its end that puts the shell back in step after a failed reply; a late
    // command's end is waited for first (AwaitLateEnd), with nothing typed.
    bool BringInStep();
    // The command for the user: its first line, at most 80 bytes, a password never shown.
    std::string CommandForUser() const;
    // Tells the owner of a reply that began but did not end in time (a late command), and when
    // `report`, fails the owner with that cause.
    void ReportLateCommand(int timeoutSeconds, bool report);
    // "The command 'COMMAND' on HOST", the start of a failed command's cause.
    std::string CommandOnHost(std::string const& command) const;
    // The command's frame never came back within its time-out: the shell, or the connection, is
    // silent. Reported (unless `option` says not to) with the command and the wait as the cause.
    int FailSilentReply(int timeoutSeconds, readresponse_option option);

    int _writeDescriptor;
    int _readDescriptor;
    FixedString _command;
    // The last command as given, before its frame.
    std::string _plainCommand;
    std::string _token;
    std::string _beginMarker;
    std::string _endMarker;
    // Whether the last frame carries the outcome (the owner said so when it was framed).
    bool _framedWithOutcome = false;
    CommandOutcome _outcome;
    FixedString _reply;
    int _readPosition;
    int _endPosition;
    // Bytes of the reply received and kept (the terminal's carriage returns before line feeds
    // removed).
    int _received;
    NeverNull<IRemoteShellOwner> _owner;
};

} // namespace Qorva
