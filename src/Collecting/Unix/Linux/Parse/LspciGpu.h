// LspciGpu: the lspci answers of the GPU inventory (GetGpuInfo, Get3DGpuInfo): the 3D
// controllers' ids ("lspci | grep '3D controller' | cut -d \" \" -f1") and names ("... | cut -d
// \":\" -f3"), the VGA card text, and the prefetchable memory window ("lspci -v -s ID | grep \"
// prefetchable\" | cut -d \"=\" -f2", such as "256M]").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The lines up to the first empty one.
std::vector<std::string> LinesUntilEmpty(std::vector<std::string> const& lines);

struct GpuMemory
{
    int64_t megabytes = 0;
    // A character other than a digit, 'M' or 'G' came first: "Unexpected memory size for GPU:
    // {0,s}" with the text; the size is 0. A number too large for 64 bits is such a text too.
    bool unexpected = false;
};

// Digits then 'M' (MB) or 'G' (x 1024); a text that ends among the digits is 0, silently.
GpuMemory ParseGpuMemory(string_span text);

// The memory of the first line of the prefetchable listing; 0 without a line or with an empty one.
GpuMemory GpuMemoryOfListing(std::vector<std::string> const& lines);

struct GpuCardName
{
    std::string vendor;
    std::string model;
};

// The vendor is the first blank-separated word; the model is the text from the first word's
// length + 1 to the end, trimmed (with the one leading blank cut leaves, the text after the
// vendor word). False with fewer than two words: the card adds nothing.
bool SplitGpuCardName(string_span cardText, GpuCardName& card);

} // namespace Qorva
