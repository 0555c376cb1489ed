// HostQuote: how a notice quotes a host's or a tool's own text. A text longer than QuoteLimit is
// cut, and the quote says so with the text's whole length: a reader never takes a cut line for
// all that was said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

// The longest text of a host's that a notice quotes whole, in bytes.
constexpr size_t QuoteLimit = 200;

// `text`, the first QuoteLimit bytes of a text of `length` bytes, with "... (cut, N bytes in
// all)" after it when the text was longer.
std::string MarkCut(std::string const& text, uint64_t length);
// The text cut to QuoteLimit bytes and marked as MarkCut does.
std::string CutQuote(std::string const& text);

// Shell text that prints the length of the first line of the producer's output, then that line
// cut to QuoteLimit: the host may have written anything, and a line of any length stays one line
// to quote. Nothing when the producer printed nothing.
std::string CutFirstLineCommand(std::string const& producer);
// The quote those two lines give: empty for none, marked as cut (MarkCut) when it was.
std::string QuoteOf(std::vector<std::string> const& lines);

} // namespace Qorva
