// DescriptorIo: whole writes and bounded waits on pipe and terminal descriptors for the shell layer.
#pragma once

#include <chrono>
#include <cstddef>

namespace Qorva {

class DescriptorIo
{
public:
    using Clock = std::chrono::steady_clock;

    // Writes every byte: partial writes and interruptions are continued, and while a non-blocking
    // descriptor is full it waits for room until the deadline. SIGPIPE is held back on the
    // calling thread for the duration, so a vanished reader gives EPIPE instead of ending the
    // process. 0, or -1 with errno set (ETIMEDOUT when the deadline passed).
    static int WriteFully(int descriptor, const void* data, size_t count, Clock::time_point deadline);

    // Waits until the descriptor is readable (a hang-up or error counts as readable: the read
    // then reports it). 1 readable, 0 deadline passed, -1 with errno set. Interruptions by
    // signals are waited through with the time that is left.
    static int WaitReadable(int descriptor, Clock::time_point deadline);
};

} // namespace Qorva
