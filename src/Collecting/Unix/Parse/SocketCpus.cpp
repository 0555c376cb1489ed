/*
 * Reads counts and words from command output and turns socket and core counts into per-socket
 * figures.
 */
#include "Collecting/Unix/Parse/SocketCpus.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

int32_t ParseCountLine(string_span line)
{
    int32_t value = 0;
    // A count that cannot be read is indistinguishable from a real 0.
    return ScanCursor(line).Signed32(value) ? value : 0;
}

std::string ParseFirstWord(string_span line)
{
    string_span word;
    return ScanCursor(line).Word(word, 255) ? word.std_str() : std::string();
}

SocketCpus DeriveSocketCpus(int32_t sockets, int32_t cores)
{
    SocketCpus cpus;
    // Also guards the division: 2 sockets with 16 cores give 8 each, while 0 sockets with 4 cores
    // give no records but keep the 4.
    if (sockets > 0) {
        cpus.records = sockets;
        cpus.coresPerSocket = cores / sockets;
    } else {
        cpus.coresPerSocket = cores;
    }
    return cpus;
}

} // namespace Qorva
