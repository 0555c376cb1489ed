// The console output of the application's prompts: messages of the current language's table by
// their index, and plain texts. A message's arguments may come from a host or a peer: they are
// escaped for the terminal (TerminalMessage); the tables' and the plain texts are the program's.
#pragma once

#include "Core/Strings/FormatArgs.h"

namespace Qorva {

void PrintMessage(int index);
void PrintMessage(int index, FormatArgs const& args);
void PrintText(char const* text);

// A run's outcome (the end-of-session report, a special mode's hand-off): shown even once the
// console's output limit is spent, since it names the file written or kept, or says that none was.
void PrintReport(int index);
void PrintReport(int index, FormatArgs const& args);
void PrintReportText(char const* text);

} // namespace Qorva
