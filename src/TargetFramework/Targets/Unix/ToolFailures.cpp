/*
 * Turns the outcomes of a host's commands into Error lines, one per tool until that tool is
 * cleared. Note and Say both pass through First, so they share one set of tools already said, and
 * a tool reported by either stays quiet in the other. Judge adds the way back by clearing the
 * tool's mark. The lock covers the set and the flag but not the tracing.
 */
#include "TargetFramework/Targets/Unix/ToolFailures.h"

#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

bool ToolFailures::First(char const* tool)
{
    std::lock_guard<std::mutex> guard(_lock);
    // The insert's `second` is true just when the name was not in the set, so test and mark are
    // one step and two threads cannot both be first.
    return _said.insert(tool).second;
}

void ToolFailures::Clear(char const* tool)
{
    std::lock_guard<std::mutex> guard(_lock);
    _said.erase(tool);
}

bool ToolFailures::Note(IString const& host, char const* tool, CommandOutcome const& outcome)
{
    if (!outcome.Failed())
        return false;
    // A failure already said still returns true: the result tells that the tool failed, not that a
    // line was traced.
    if (!First(tool))
        return true;
    String const line(outcome.firstErrorLine.c_str());
    if (outcome.NotFoundWithoutWords()) {
        // The shell's status says what its lost words would have: no such command there.
        SayLostWords(host, outcome.errorLostWhy);
        XTrace::Error("{0,s} failed on {1,s} with status {2,n}: no such command there (its standard error was lost, "
                      "as /tmp there took no writes); its values are left out.",
                      FormatArgs(String(tool), host, outcome.status));
    } else if (outcome.firstErrorLine.empty() && outcome.errorLost) {
        // SayLostWords takes _lock itself, which works because First has released it by now;
        // std::mutex cannot be locked twice by one thread.
        SayLostWords(host, outcome.errorLostWhy);
        XTrace::Error("{0,s} failed on {1,s} with status {2,n}; its standard error was lost, as /tmp there took no "
                      "writes; its values are left out.",
                      FormatArgs(String(tool), host, outcome.status));
    } else if (outcome.firstErrorLine.empty())
        XTrace::Error("{0,s} failed on {1,s} with status {2,n}, without a word on its standard error; its "
                      "values are left out.",
                      FormatArgs(String(tool), host, outcome.status));
    else
        XTrace::Error("{0,s} failed on {1,s} with status {2,n}, saying '{3,s}'; its values are left out.",
                      FormatArgs(String(tool), host, outcome.status, ShellQuoting::Visible(line)));
    return true;
}

void ToolFailures::SayLostWords(IString const& host, std::string const& why)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Clear leaves this flag alone, so the notice does not return when a tool recovers.
        if (_lostSaid)
            return;
        _lostSaid = true;
    }
    String const words(why.c_str());
    XTrace::Error("The standard error of the commands on {0,s} is lost: its file under /tmp takes no writes, saying "
                  "'{1,s}' (a full /tmp?). A tool that fails there is said without its words.",
                  FormatArgs(host, ShellQuoting::Visible(words)));
}

bool ToolFailures::Judge(IString const& host, char const* tool, CommandOutcome const& outcome)
{
    if (Note(host, tool, outcome))
        return true;
    // An outcome neither failed nor known keeps the mark: failed, unknown, failed traces one line,
    // while failed, known good, failed traces two.
    if (outcome.known)
        Clear(tool);
    return false;
}

void ToolFailures::Say(IString const& host, char const* tool, char const* why)
{
    if (!First(tool))
        return;
    XTrace::Error("{0,s} failed on {1,s}: {2,s}; its values are left out.",
                  FormatArgs(String(tool), host, String(why)));
}

} // namespace Qorva
