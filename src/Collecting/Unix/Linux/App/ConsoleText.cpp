/*
 * Prompts leave through StandardOut and reports through StandardOutPastLimit; TerminalMessage
 * first joins a table entry with its arguments.
 */
#include "Collecting/Unix/Linux/App/ConsoleText.h"

#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"

namespace Qorva {

void PrintMessage(int index)
{
    // Nothing is filled in here: an entry with placeholders such as {0,s} needs the overload
    // taking arguments.
    Strings::Table[index].StandardOut();
}

void PrintMessage(int index, FormatArgs const& args)
{
    TerminalMessage(Strings::Table[index], args).StandardOut();
}

void PrintText(char const* text)
{
    StaticString(text).StandardOut();
}

void PrintReport(int index)
{
    Strings::Table[index].StandardOutPastLimit();
}

void PrintReport(int index, FormatArgs const& args)
{
    TerminalMessage(Strings::Table[index], args).StandardOutPastLimit();
}

void PrintReportText(char const* text)
{
    // No escaping happens on this path, so text from a host must go through PrintReport's
    // arguments.
    StaticString(text).StandardOutPastLimit();
}

} // namespace Qorva
