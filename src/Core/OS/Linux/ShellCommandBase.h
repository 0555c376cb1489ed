// ShellCommandBase: runs a program or a shell script on a host and hands back its merged output
// line by line.
#pragma once

namespace Qorva {

class IString;
class String;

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
