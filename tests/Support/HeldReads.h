// HeldReads: reads of one file by any process block until the test lets them go, so a program
// that works through the file is caught inside it whatever the machine's load. Built on
// fanotify permission events (root only): the reads wait for an answer that only comes when the
// hold is released, which lets every read waiting or to come go on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qorva::Test {

class HeldReads
{
public:
    explicit HeldReads(std::string const& path)
        : _group(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE))
    {
        if (_group < 0)
            throw std::runtime_error(std::string("fanotify_init: ") + std::strerror(errno));
        if (::fanotify_mark(_group, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            int const error = errno;
            ::close(_group);
            throw std::runtime_error("holding the reads of " + path + ": " + std::strerror(error));
        }
    }
    ~HeldReads() { Release(); }
    HeldReads(HeldReads const&) = delete;
    HeldReads& operator=(HeldReads const&) = delete;

    // True once a reader is blocked inside the file; false when none came within the patience.
    bool WaitForReader(std::chrono::milliseconds patience)
    {
        if (!_held.empty())
            return true;
        pollfd ready{_group, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(patience.count())) <= 0)
            return false;
        alignas(fanotify_event_metadata) char events[4096];
        ssize_t const length = ::read(_group, events, sizeof events);
        auto const* event = reinterpret_cast<fanotify_event_metadata const*>(events);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // Unanswered, the reader stays blocked; the descriptor is closed on release.
            if (event->fd >= 0)
                _held.push_back(event->fd);
        }
        return !_held.empty();
    }

    // Lets every blocked and later read go on: the kernel allows what a closed group leaves unanswered.
    void Release()
    {
        if (_group >= 0)
            ::close(_group);
        _group = -1;
        for (int fd : _held)
            ::close(fd);
        _held.clear();
    }

private:
    int _group;
    std::vector<int> _held;
};

} // namespace Qorva::Test
