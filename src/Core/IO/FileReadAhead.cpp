/*
 * One helper thread serves one read at a time through fields shared under _lock. Start stores the
 * request and raises _asked; Read takes it, fills the buffer with the lock released, then stores
 * the result and raises _done; Finish waits for that flag and clears it.
 */
#include "Core/IO/FileReadAhead.h"

#include <cerrno>
#include <system_error>

#include "Core/IO/File.h"
#include "Core/Threading/SignalStack.h"

namespace Qorva {

int ReadFully(File& file, unsigned char* data, int wanted)
{
    int filled = 0;
    while (filled < wanted) {
        int count = 0;
        if (file.ReadBinary(data + filled, wanted - filled, count) != 0)
            return -1;
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}

FileReadAhead::~FileReadAhead()
{
    Finish();
    if (!_reader.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Set under the lock, so the reader cannot miss it between testing its condition and going
        // to sleep.
        _stop = true;
    }
    _changed.notify_all();
    _reader.join();
}

void FileReadAhead::Start(File& file, unsigned char* data, int wanted)
{
    Finish();
    if (!_reader.joinable()) {
        try {
            _reader = std::thread([this] {
                SignalStack signalStack;
                Read();
            });
        } catch (std::system_error const&) {
            // No reader thread exists here, so the fields need no lock, and Finish finds _done
            // already set.
            _result = ReadFully(file, data, wanted);
            _error = errno;
            _done = true;
            _pending = true;
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(_lock);
        _file = &file;
        _data = data;
        _wanted = wanted;
        _asked = true;
    }
    _pending = true;
    _changed.notify_all();
}

int FileReadAhead::Finish()
{
    if (!_pending)
        return 0;
    std::unique_lock<std::mutex> guard(_lock);
    _changed.wait(guard, [this] { return _done; });
    // Left set, it would let the next Finish return this result before the new read ends.
    _done = false;
    _pending = false;
    // The reader's errno is its thread's own: the caller sees it as after a read of its own.
    if (_result < 0)
        errno = _error;
    return _result;
}

void FileReadAhead::Read()
{
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        _changed.wait(guard, [this] { return _asked || _stop; });
        if (!_asked)
            return;
        _asked = false;
        File& file = *_file;
        unsigned char* data = _data;
        int const wanted = _wanted;
        guard.unlock();
        int result = -1;
        int error = EIO;
        try {
            // Cleared first so that a leftover value is not taken for this read's error; if it
            // stays 0, EIO stands.
            errno = 0;
            result = ReadFully(file, data, wanted);
            if (errno != 0)
                error = errno;
        } catch (...) {
            // A read that throws is a failed read; the caller hears of it as one.
        }
        guard.lock();
        _result = result;
        _error = error;
        _done = true;
        _changed.notify_all();
    }
}

} // namespace Qorva
