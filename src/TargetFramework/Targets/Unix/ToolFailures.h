// ToolFailures: the tools that failed on one host, each said once in the trace with its first
// error line, so that a tool failing at every poll fills no trace and a failure is never silent.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace Qorva {

class IString;
struct CommandOutcome;

class ToolFailures
{
public:
    // True when the outcome is a failure (Failed, or NotFound). The first failure of `tool` on
    // this host is traced as an Error line naming the host, the tool, the status and the first
    // error line, escaped; later ones of the same tool are not. A failure whose words were lost
    // (the host's /tmp took none) says so, and the first on the host names /tmp with the cause; a
    // command the shell did not find (127) is said to be missing all the same.
    bool Note(IString const& host, char const* tool, CommandOutcome const& outcome);
    // Says the tool's failure without an outcome (its output could not be read as a value):
    // once, like Note. `why` is the cause in words.
    void Say(IString const& host, char const* tool, char const* why);
    // A tool that worked again may be said again when it fails next.
    void Clear(char const* tool);
    // Note, and a tool whose outcome is known and good is Cleared: true when the tool failed.
    bool Judge(IString const& host, char const* tool, CommandOutcome const& outcome);

private:
    bool First(char const* tool);
    // Once per host: the standard error of its commands is lost, as its file under /tmp takes no
    // writes; `why` is the shell's words.
    void SayLostWords(IString const& host, std::string const& why);

    std::mutex _lock;
    std::set<std::string> _said;
    bool _lostSaid = false;
};

} // namespace Qorva
