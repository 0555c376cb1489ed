#include "TargetFramework/Targets/Unix/PtyWaits.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/select.h>
#include <thread>

namespace Qorva {

bool IsHostQuestion(std::string const& text)
{
    return text.find("authenticity of host") != std::string::npos ||
           text.find("continue connecting") != std::string::npos;
}

void SleepSeconds(int seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

int WaitReadable(int descriptor, int otherDescriptor, int seconds, bool& otherReady)
{
    return WaitReadableMs(descriptor, otherDescriptor, seconds * 1000, otherReady);
}

int WaitReadableMs(int descriptor, int otherDescriptor, int milliseconds, bool& otherReady)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(descriptor, &set);
    int highest = descriptor;
    if (otherDescriptor >= 0) {
        FD_SET(otherDescriptor, &set);
        if (otherDescriptor > highest)
            highest = otherDescriptor;
    }
    timeval timeout{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    int const ready = select(highest + 1, &set, nullptr, nullptr, &timeout);
    otherReady = ready > 0 && otherDescriptor >= 0 && FD_ISSET(otherDescriptor, &set);
    if (ready <= 0)
        return ready;
    return FD_ISSET(descriptor, &set) ? 1 : 0;
}

bool ReadableWithin(int descriptor, int milliseconds)
{
    pollfd wanted{descriptor, POLLIN, 0};
    int ready;
    while ((ready = poll(&wanted, 1, milliseconds)) < 0 && errno == EINTR) {}
    // A terminal whose other side closed (ssh ended) has nothing to read and never will: the
    // read that follows meets the end, where a wait that took it for quiet would spin until
    // its time-out.
    return ready > 0 && (wanted.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace Qorva
