// The collector's entry after the trace and the shared state exist.
#pragma once

namespace Qorva {

// Chooses the language, makes the application object, prints the banner, parses the command
// line, logs the version line, installs the signal handlers and runs; returns the exit status.
// Console answers are read from `consoleDescriptor`.
int innerMain(int argc, char** argv, int consoleDescriptor = 0);

} // namespace Qorva
