// MissingTool: the complaint a host's shell (or sudo) prints, on the command's merged output,
// when a tool the back-end runs is not there: bash's "bash: line 1: lspci: command not found",
// dash's and ksh's "sh: 1: lspci: not found", sudo's "sudo: dmidecode: command not found" (the
// line as it comes, or cleaned of sudo's prefix up to its first colon) and zsh's
// "zsh: command not found: lspci".
#pragma once

#include <string_view>

namespace Qorva {

// The line is the complaint that `tool` was not found. The tool's name must stand alone, so
// that a complaint about another command whose name ends in it does not count.
bool IsToolMissingLine(std::string_view line, std::string_view tool);

} // namespace Qorva
