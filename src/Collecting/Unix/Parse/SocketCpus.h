// SocketCpus: the CPU inventory shared by the Solaris (kstat) and HP-UX (cprop) back-ends.
// Each counts sockets and cores with a command whose first line is a number ("... | wc -l"),
// and both turn the counts into one Cpu record per socket with the cores per socket.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// "%d" of a count command's first line (blanks before it skipped, as wc pads its figure); 0
// when it does not read. A command that printed no line is the caller's failure.
int32_t ParseCountLine(string_span line);

// The first word of a line (at most 255 bytes; empty when none): kstat's brand word.
std::string ParseFirstWord(string_span line);

struct SocketCpus
{
    // Cpu records to append: the socket count, none when it is not above 0.
    int32_t records = 0;
    // cores / sockets (integer division) when sockets is above 0, else the core count.
    int32_t coresPerSocket = 0;
};

SocketCpus DeriveSocketCpus(int32_t sockets, int32_t cores);

} // namespace Qorva
