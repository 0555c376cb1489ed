// LinuxHostContext: what the Linux inventory and the machine poll need of the back-end - the
// target's file readers and command runners, sudo wrapping, and the host facts the inventory
// keeps for the polls - with the two ways they reach the host (read a file, run a command).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qorva {

class FixedString;
class IString;
class String;
class UnixTarget;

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
// command's output is cleaned of sudo's prompt. False when it could not be run.
bool RunHostCommand(LinuxHostContext& host, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines);

// Hands each line of the file to `onLine` until it answers false or the file ends. False when
// the file does not exist with read access or does not open.
bool ReadHostFile(UnixTarget& target, char const* path, std::function<bool(String const&)> const& onLine);

} // namespace Qorva
