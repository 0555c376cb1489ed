// FileReadAhead: the next piece of a file read on a helper thread while the caller works on the
// piece before it (hashes it, sends it), so that reading and working overlap instead of taking
// turns.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Qorva {

class File;

// Fills `data` with `wanted` bytes from the file's position, reading on until the file ends:
// the bytes read (fewer at the end of the file), or -1 after a read error.
int ReadFully(File& file, unsigned char* data, int wanted);

// One reader thread for the object's life (started by the first Start), not one a piece: a
// file is read in thousands of pieces.
class FileReadAhead
{
public:
    FileReadAhead() = default;
    // Waits for a read still running (the file and the buffer it was given outlive it), then
    // ends the reader thread.
    ~FileReadAhead();

    FileReadAhead(FileReadAhead const&) = delete;
    FileReadAhead& operator=(FileReadAhead const&) = delete;

    // Starts ReadFully(file, data, wanted) on the reader thread. Until Finish, the caller leaves
    // the file and the buffer alone. One read at a time: a read still running is finished first.
    // Without a thread to be had, the read happens here.
    void Start(File& file, unsigned char* data, int wanted);
    bool Pending() const { return _pending; }
    // Waits for the read Start began and returns what ReadFully returned; 0 when none runs.
    // After a failed read errno is the reader's.
    int Finish();

private:
    void Read();

    // The caller's own: a read was started and not yet finished.
    bool _pending = false;
    // What the caller and the reader share, under _lock.
    std::mutex _lock;
    std::condition_variable _changed;
    File* _file = nullptr;
    unsigned char* _data = nullptr;
    int _wanted = 0;
    bool _asked = false;
    bool _done = false;
    int _result = 0;
    int _error = 0;
    bool _stop = false;
    std::thread _reader;
};

} // namespace Qorva
