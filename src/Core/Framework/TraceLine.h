// TraceLine: the one escape of every finished trace line, whichever writer puts it out (the
// trace file, the console, standard error).
#pragma once

#include <cstddef>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The blanks the line builder puts after each line feed of a text: 20 characters of time, a
// blank and 8 of label, so that continuation lines start under the text.
inline constexpr size_t TraceContinuationIndent = 29;

// Appends the finished line as a writer puts it out: whatever a host printed into it (a banner,
// a prompt, a name) cannot act on the terminal of whoever reads or `cat`s the trace. Control
// bytes, DEL, the C1 controls (U+0080 to U+009F, as a byte or as UTF-8) and bytes that are not
// UTF-8 become \xNN (upper-case digits). A tab stays, and so does a line feed the builder
// followed with the continuation indent, with a carriage return right before it: such a line
// goes on under the text and never starts a line of its own. Any other line feed becomes \x0A.
// A backslash stays as it is, so a text a caller escaped already reads as before.
void AppendEscapedTraceLine(std::string& out, string_span const& line);

} // namespace Qorva
