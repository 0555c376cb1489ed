// LspciGpu: graphics cards and their memory windows.
#include "Collecting/Unix/Linux/Parse/LspciGpu.h"

#include <charconv>
#include <limits>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

std::vector<std::string> LinesUntilEmpty(std::vector<std::string> const& lines)
{
    std::vector<std::string> kept;
    for (std::string const& line : lines) {
        if (line.empty())
            break;
        kept.push_back(line);
    }
    return kept;
}

GpuMemory ParseGpuMemory(string_span text)
{
    GpuMemory memory;
    size_t digits = 0;
    while (digits < text.size() && ScanCursor::IsDigit(text[digits]))
        ++digits;
    // Covers the empty text too, and keeps the read of text[digits] below inside the text.
    if (digits == text.size())
        return memory;
    char const unit = text[digits];
    int64_t number = 0;
    if (digits > 0) {
        // The range holds digits alone, so the only possible failure is a number beyond 64 bits.
        // Without digits the number stays 0, and a bare "M" gives 0 megabytes without being
        // unexpected. For "256M]" this reads 256, and what follows the unit is not looked at.
        std::from_chars_result result = std::from_chars(text.data(), text.data() + digits, number);
        if (result.ec != std::errc()) {
            memory.unexpected = true;
            return memory;
        }
    }
    if (unit == 'M') {
        memory.megabytes = number;
    } else if (unit == 'G') {
        // Compared before multiplying, since signed overflow is undefined behaviour. "16G" gives
        // 16384.
        if (number > std::numeric_limits<int64_t>::max() / 1024)
            memory.unexpected = true;
        else
            memory.megabytes = number * 1024;
    } else {
        memory.unexpected = true;
    }
    return memory;
}

GpuMemory GpuMemoryOfListing(std::vector<std::string> const& lines)
{
    if (lines.empty() || lines[0].empty())
        return GpuMemory();
    return ParseGpuMemory(lines[0]);
}

bool SplitGpuCardName(string_span cardText, GpuCardName& card)
{
    std::vector<string_span> words = cardText.split(" ", true);
    if (words.size() < 2)
        return false;
    card.vendor = words[0].std_str();
    // The offset counts from the start of cardText, not from the vendor word. " Acme Card X" is
    // cut at 5 to " Card X", and the trim drops the blank.
    card.model = cardText.substring(words[0].size() + 1).trim(LineBlanks).std_str();
    return true;
}

} // namespace Qorva
