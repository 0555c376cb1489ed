#include "Collecting/Unix/Linux/Parse/SudoOutput.h"

namespace Qorva {

bool IsSudoWarning(std::string_view line)
{
    return line.starts_with("sudo:");
}

bool IsEchoedSudoCommand(std::string_view line)
{
    return line.find("sudo -S") != std::string_view::npos;
}

size_t SudoCommandTail(std::string_view line)
{
    return line.rfind("| sudo -S");
}

} // namespace Qorva
