/*
 * Reads and writes a stdio stream that the object owns and closes, by blocks, bytes or lines.
 * Closing drops the stream pointer, and the other operations test that pointer first, so after a
 * close they return a fixed result and never touch a dead stream. Failures don't throw here: they
 * show in the return value, and many are also logged through XTrace.
 */
#include "Core/IO/BufferedFile.h"

#include <cerrno>
#include <string>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

BufferedFile::BufferedFile(FILE* stream) : _stream(stream) {}

BufferedFile::~BufferedFile()
{
    // An earlier explicit Close has moved the state off open, so this call then returns at once
    // and the stream is not closed twice.
    Close();
}

int BufferedFile::Close()
{
    if (_state != StateOpen)
        return _state;
    if (!_stream) {
        XTrace::Error("Closing file that is already closed.");
        return StateClosed;
    }
    FILE* stream = _stream;
    // Cleared before fclose, because the stream may not be used again even when fclose fails.
    _stream = nullptr;
    if (std::fclose(stream) == 0) {
        _state = StateClosed;
        return 0;
    }
    _state = StateError;
    XTrace::Error("Closing file failed with error {0,n}.", FormatArgs(errno));
    return -1;
}

int64_t BufferedFile::GetFileSize()
{
    if (!_stream)
        return 0;
    std::fflush(_stream);
    off_t position = ftello(_stream);
    // A stream that can't seek, such as a pipe, ends here with -1.
    if (position < 0)
        return -1;
    fseeko(_stream, 0, SEEK_END);
    off_t size = ftello(_stream);
    // Puts the caller's position back. A successful seek also clears the end-of-file mark, so
    // IsEndOfFile turns false until a read meets the end again.
    fseeko(_stream, position, SEEK_SET);
    return size;
}

int64_t BufferedFile::GetPosition()
{
    if (!_stream)
        return 0;
    std::fflush(_stream);
    return ftello(_stream);
}

void BufferedFile::SeekToPosition(int64_t position)
{
    if (!_stream)
        return;
    if (std::fflush(_stream) != 0)
        XTrace::Error("Flushing file failed.");
    fseeko(_stream, static_cast<off_t>(position), SEEK_SET);
}

bool BufferedFile::IsEndOfFile()
{
    // The mark is set only by a read that ran into the end: right after the last byte is read
    // exactly, this is still false.
    return !_stream || std::feof(_stream) != 0;
}

int BufferedFile::WriteBinary(void const* data, int count)
{
    if (!_stream)
        return -1;
    unsigned char const* p = static_cast<unsigned char const*>(data);
    int done = 0;
    // A short write continues from where it stopped. Success is 0, not the number of bytes.
    while (done < count) {
        size_t n = std::fwrite(p + done, 1, static_cast<size_t>(count - done), _stream);
        if (n == 0) {
            int error = std::ferror(_stream);
            if (error) {
                XTrace::Error("Writing to file failed with error {0,n}.", FormatArgs(error));
                return -1;
            }
            return 0;
        }
        done += static_cast<int>(n);
    }
    return 0;
}

int BufferedFile::ReadBinary(void* buffer, int size, int& count)
{
    if (!_stream || size < 0) {
        count = 0;
        return -1;
    }
    // The end once seen is the end: a terminal still gives input after ^D, and reading on would
    // take what was typed for the next prompt and then wait for more.
    if (std::feof(_stream)) {
        count = 0;
        return 0;
    }
    size_t n = std::fread(buffer, 1, static_cast<size_t>(size), _stream);
    // Fewer bytes than asked for still count as success, so callers must use count; 0 with a count
    // of 0 means the end.
    if (n > 0) {
        count = static_cast<int>(n);
        return 0;
    }
    count = 0;
    int error = std::ferror(_stream);
    if (error) {
        XTrace::Error("Reading from file failed with error {0,n}.", FormatArgs(error));
        return -1;
    }
    return 0;
}

int BufferedFile::Flush()
{
    if (_state != StateOpen || !_stream)
        return -1;
    if (std::fflush(_stream) != 0) {
        XTrace::Error("Flushing file failed with error {0,n}.", FormatArgs(errno));
        return -1;
    }
    return 0;
}

bool BufferedFile::ReadLine(FixedString& line)
{
    if (!_stream)
        return false;
    // The line's storage starts at 64 bytes and doubles while a piece fills it without
    // reaching a line feed, as the callers' buffers always did.
    int capacity = line.GetCapacity();
    if (capacity < 64)
        capacity += 64;

    std::string text;
    bool failed = false;
    while (true) {
        // Takes no stream lock per byte, so no other thread may use this stream meanwhile.
        int c = getc_unlocked(_stream);
        if (c == EOF) {
            failed = std::ferror(_stream) != 0;
            break;
        }
        text.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (failed)
        XTrace::Error("ReadLine from file for reading failed with error {0,n}.", FormatArgs(std::ferror(_stream)));

    // Keeps at least one byte beyond the text: from 64, a text of 63 bytes stays at 64, while one
    // of 64 goes to 128.
    while (capacity <= static_cast<int>(text.size()))
        capacity *= 2;
    if (capacity > line.GetCapacity())
        line.Expand(capacity - line.GetCapacity());
    // Text read before an error is still delivered with true.
    if (text.empty()) {
        line.Zero();
        return false;
    }
    line.Copy(text);
    return true;
}

bool BufferedFile::GetByte(int& value)
{
    if (!_stream)
        return false;
    // Bytes arrive as 0 to 255, so 0xFF is not mistaken for EOF.
    value = std::fgetc(_stream);
    if (value != EOF)
        return true;
    int error = std::ferror(_stream);
    if (error)
        XTrace::Error("Reading from file failed with error {0,n}.", FormatArgs(error));
    return false;
}

} // namespace Qorva
