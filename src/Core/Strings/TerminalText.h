// TerminalText: console texts that carry text from outside - a host's name, its prompt, its
// output, a peer's error - written so that no byte of it acts on the operator's terminal.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class FormatArgs;

// The message with every text argument escaped for the terminal (TerminalEscapes: control
// bytes, escape sequences and bytes that are not UTF-8 as \xNN; line feeds and tabs kept). The
// format is the program's own and is used as it is, backspaces and all.
FixedString TerminalMessage(IString const& format, FormatArgs const& args);

// A whole text escaped for the terminal: one put together before it reaches the console (an
// error's message, an exception's details), whose own words hold no control byte but line feeds
// and tabs.
String TerminalText(IString const& text);

} // namespace Qorva
