// The console output of the application's prompts: messages of the current language's table by
// their index, and plain texts.
#pragma once

#include "Core/Strings/FormatArgs.h"

namespace Qorva {

void PrintMessage(int index);
void PrintMessage(int index, FormatArgs const& args);
void PrintText(char const* text);

// A run's outcome (a file written or kept, an upload's end): shown even after the console's
// output limit is spent by progress and tables.
void PrintResult(int index);
void PrintResult(int index, FormatArgs const& args);
void PrintResultText(char const* text);

} // namespace Qorva
