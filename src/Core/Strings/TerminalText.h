// TerminalText: every console text that carries text from outside the program - a host's name,
// its prompt, its output, a peer's error, and the user's own words (an option, a path, an
// answer) - written so that no byte of it acts on the operator's terminal.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class FormatArgs;

// The message with every text argument escaped for the terminal as a name (TerminalName). The
// format is the program's own and is used as it is, backspaces and all.
FixedString TerminalMessage(IString const& format, FormatArgs const& args);

// A text put into one of the program's lines (a name, a path, an option, an answer): control
// bytes, line breaks included, escape sequences and bytes that are not UTF-8 as \xNN, so the
// line stays one line and reads as the program wrote it.
String TerminalName(IString const& text);

// A whole text escaped for the terminal (TerminalEscapes: line feeds and tabs kept): one put
// together before it reaches the console (an error's message, an exception's details), whose
// own words hold no control byte but line feeds and tabs.
String TerminalText(IString const& text);

} // namespace Qorva
