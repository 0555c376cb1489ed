/*
 * Writes whole buffers and waits for input on descriptors, against a steady-clock deadline. Both
 * loops work out the remaining time afresh before each poll, so signals and early wake-ups do not
 * extend the wait. WriteFully runs under a SigPipeBlock, which turns a vanished reader into a
 * plain EPIPE result.
 */
#include "Core/OS/Linux/DescriptorIo.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace Qorva {

namespace {

// poll takes milliseconds; rounding up keeps a wait from ending a moment before its deadline.
int RemainingMs(DescriptorIo::Clock::time_point deadline)
{
    auto left = deadline - DescriptorIo::Clock::now();
    if (left <= DescriptorIo::Clock::duration::zero())
        return 0;
    // 1.2 ms left becomes 2. A deadline of time_point::max() is capped at the largest int, so poll
    // can time out before the deadline and callers must check again.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// Holds SIGPIPE back on this thread and, on leaving, discards the one this thread raised
// itself, so that it is not delivered once the mask is restored.
class SigPipeBlock
{
public:
    SigPipeBlock()
    {
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE already pending before the write belongs to someone else and merges with a new
        // one, so it must not be discarded later.
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
        _blocked = pthread_sigmask(SIG_BLOCK, &_pipe, &_previous) == 0;
    }
    ~SigPipeBlock()
    {
        if (!_blocked)
            return;
        int savedErrno = errno;
        if (_raised && !_wasPending) {
            timespec zero{0, 0};
            // The zero timeout takes a pending signal without waiting for one. This has to come
            // before the mask is restored, or the signal would be delivered.
            while (sigtimedwait(&_pipe, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
        // The caller reads errno after this destructor has run, and sigtimedwait may have changed
        // it.
        errno = savedErrno;
    }
    void Raised() { _raised = true; }

private:
    sigset_t _pipe;
    sigset_t _previous;
    bool _wasPending = false;
    bool _blocked = false;
    bool _raised = false;
};

} // namespace

int DescriptorIo::WriteFully(int descriptor, const void* data, size_t count, Clock::time_point deadline)
{
    SigPipeBlock block;
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = write(descriptor, next, count);
        if (written > 0) {
            // If 4 of 10 bytes were taken, the next write starts at byte 4 with 6 left.
            next += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written == 0) {
            // Not expected for a non-empty write; stop rather than spin.
            errno = EIO;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EPIPE) {
            block.Raised();
            return -1;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        // The deadline is looked at only once a write has found no room.
        int wait = RemainingMs(deadline);
        if (wait == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd entry{descriptor, POLLOUT, 0};
        int ready = poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR)
            return -1;
        // Other events, a hang-up included, go back to write, which reports the actual error.
        if (ready > 0 && (entry.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
    }
    return 0;
}

int DescriptorIo::WaitReadable(int descriptor, Clock::time_point deadline)
{
    while (true) {
        pollfd entry{descriptor, POLLIN, 0};
        // Polls once even when the deadline has passed, so input already waiting still gives 1.
        int ready = poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0) {
            if (entry.revents & POLLNVAL) {
                errno = EBADF;
                return -1;
            }
            return 1;
        }
        if (ready == 0) {
            // A capped wait can end early; only a passed deadline counts as a timeout.
            if (RemainingMs(deadline) == 0)
                return 0;
            continue;
        }
        if (errno != EINTR)
            return -1;
    }
}

} // namespace Qorva
