// ShellCommandBase: runs a program or a shell script on a host and hands back its merged output
// line by line.
#pragma once

#include <string>

namespace Qorva {

class IString;
class String;

// What became of the last command a runner ran: whether the runner could tell at all, the exit
// status, and the first line the command wrote on standard error (raw; the trace escapes it).
// Standard error is never part of the output lines. A pipeline's status is its last stage's.
struct CommandOutcome
{
    // False where the runner cannot carry a status (a shell not yet prepared for it): the
    // output is then all there is to go by.
    bool known = false;
    int status = 0;
    std::string firstErrorLine;
    // The command failed and its standard error's file took none of its words (a full /tmp on
    // the host), with the shell's words why the file refused a write.
    bool errorLost = false;
    std::string errorLostWhy;

    // Ran and ended with a status other than 0 (127: not found, 126: not executable).
    bool Failed() const { return known && status != 0; }
    // The shell could not find or execute the program.
    bool NotFound() const { return known && (status == 127 || status == 126); }
    // The shell found no such command (127), said by its status alone: its words, which would
    // say so, were lost (a full /tmp on the host).
    bool NotFoundWithoutWords() const { return known && status == 127 && firstErrorLine.empty() && errorLost; }
};

// Passed to Script; bit 0 tells the remote runner to log a failure without reporting it to its
// host target. The local runner ignores it.
enum readresponse_option : int
{
    readresponse_default = 0,
    readresponse_dont_report = 1,
};

class ShellCommandBase
{
public:
    virtual ~ShellCommandBase() = default;

    // argv is null-terminated and begins with the program's own name, as for execvp. 0 once the
    // command was started (remote: sent and answered), -1 otherwise.
    virtual int Run(const char* path, const char* const* argv) = 0;
    // Remote: the time-out bounds the whole answer, 0 meaning 30 seconds. Local: both the
    // time-out and the option are ignored.
    virtual int Script(const IString& text, int timeoutSeconds, readresponse_option option) = 0;
    // The next output line without its line feed; false at the end.
    virtual bool GetNextLine(String& line) = 0;
    // The outcome of the last Run or Script once its output was read to the end (GetNextLine
    // gave false, or the runner read it whole). Unknown until then, and for a runner that cannot
    // tell.
    virtual CommandOutcome const& LastOutcome() const
    {
        static CommandOutcome const unknown;
        return unknown;
    }
    // Writes the text as typed (no framing) for interactive programs; -1 where not supported.
    virtual int ScriptNoWapper(const IString& text, int timeoutSeconds, const IString& expected)
    {
        (void)text;
        (void)timeoutSeconds;
        (void)expected;
        return -1;
    }
};

} // namespace Qorva
