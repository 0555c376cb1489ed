#include "Collecting/Unix/LoopRetry.h"

#include <iterator>

namespace Qorva {

int LoopRetrySeconds(int giveUps)
{
    int const last = static_cast<int>(std::size(LoopRetryMinutes)) - 1;
    int const index = giveUps < 1 ? 0 : (giveUps - 1 > last ? last : giveUps - 1);
    return LoopRetryMinutes[index] * 60;
}

std::string LoopRetryText()
{
    size_t const growing = std::size(LoopRetryMinutes) - 1;
    std::string text = "It is tried again after ";
    for (size_t i = 0; i < growing; ++i)
        text += (i == 0 ? "" : i + 1 == growing ? " and " : ", ") + std::to_string(LoopRetryMinutes[i]);
    return text + " minutes, then every " + std::to_string(LoopRetryMinutes[growing]) + " minutes.";
}

} // namespace Qorva
