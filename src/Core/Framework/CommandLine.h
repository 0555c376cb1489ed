// Command-line switches of the process itself: reading /proc/self/cmdline and a tolerant matcher.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// A switch is "/", "--", "-" or no prefix, the name, then the end or "=" and a value;
// element 0 (the program) is never matched.
// The process's arguments, each whole as it was given (line feeds and all).
std::vector<std::string> CommandLineParams();
std::vector<std::string> GetArgsByName(std::vector<std::string> const& args, std::string const& name, bool caseSensitive);
std::string GetArgByName(std::vector<std::string> const& args, std::string const& name, bool caseSensitive);
bool ContainsArg(std::vector<std::string> const& args, std::string const& name, bool caseSensitive);
std::string GetArgValue(std::vector<std::string> const& args, std::string const& name, bool caseSensitive);
std::vector<std::string> GetArgValues(std::vector<std::string> const& args, std::string const& name, bool caseSensitive);
// The text after the first "=", or empty.
std::string GetArgValue(std::string const& arg);

} // namespace Qorva
