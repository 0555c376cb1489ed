// LinuxHostContext: what the Linux inventory and the machine poll need of the back-end - the
// target's file readers and command runners, sudo wrapping, and the host facts the inventory
// keeps for the polls - with the two ways they reach the host (read a file, run a command).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Collecting/Unix/ToolRun.h"

namespace Qorva {

class FixedString;
class IString;
class String;
class UnixTarget;
struct CommandOutcome;

// The back-end's sudo operations: a root step's command and the first line of its output.
class ILinuxSudo
{
public:
    virtual ~ILinuxSudo() = default;
    virtual void FormatSudoCommand(FixedString& out, IString const& command) = 0;
    virtual void TrimSudoFirstLine(String& line) = 0;
    // True for a line of a wrapped command's output that is sudo's, not the command's (a warning
    // before the output, or the echoed command line); the step never sees it.
    virtual bool SkipSudoLine(String const& line, bool beforeOutput) = 0;
};

// Borrowed from the back-end for one operation; the facts are the back-end's own fields.
struct LinuxHostContext
{
    UnixTarget& target;
    ILinuxSudo& sudo;
    bool& isXenHost;
    uint64_t& xenTotalMemoryMB;
    int32_t& xenCpuCount;
};

enum class CommandPrivilege
{
    AsLoginUser,
    WithSudo,
    // Wrapped, but the first line is taken as it comes (a test that looks for its text anywhere
    // in the line).
    WithSudoUntrimmed,
};

// Runs the text with Script(text, 0, 0) (wrapped first with sudo) and collects every output
// line; of a wrapped command sudo's own lines are left out and, WithSudo, the first line of the
// command's output is cleaned of sudo's prompt. False when it could not be run. `outcome`, when
// given, receives the runner's outcome of the command.
bool RunHostCommand(LinuxHostContext& host, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines, CommandOutcome* outcome = nullptr);

// Runs the text as RunHostCommand does and judges it by the outcome of `tool` (the command's
// last stage): a failure leaves no lines and is said once per host in the trace with its first
// error line. A warning on standard error of a tool that worked changes nothing.
ToolRun RunHostTool(LinuxHostContext& host, char const* tool, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines);

// True when the outcome says `tool` failed, said once per host through the target's tool
// failures; a sudo prompt in front of the error line is left out.
bool NoteToolFailure(UnixTarget& target, char const* tool, CommandOutcome const& outcome);

// For a pipeline whose status is its filter's: the tool failed when nothing came out and its
// standard error said something. Said once per host like a failure with a status.
bool NoteSilentToolFailure(UnixTarget& target, char const* tool, CommandOutcome const& outcome, bool anyOutput);

// Hands each line of the file to `onLine` until it answers false or the file ends. False when
// the file does not exist with read access or does not open.
bool ReadHostFile(UnixTarget& target, char const* path, std::function<bool(String const&)> const& onLine);

} // namespace Qorva
