// ConsoleInput: the user's answers, read straight from one descriptor (standard input in the
// program, a pseudo-terminal in tests) a byte at a time.
#pragma once

#include <cstddef>
#include <string>

namespace Qorva {

// Nothing is buffered on this side: a read never takes a byte past the line or key it returns,
// so whatever reads the descriptor next (the ssh relay, the configuration read from standard
// input) gets everything typed ahead.
class ConsoleInput
{
public:
    enum LineResult
    {
        Line = 0,
        // The line was longer than the caller's limit: it was read to its end all the same and
        // only its first `limit` bytes were kept, so its tail never becomes the next answer.
        LineTooLong = 1,
        // Nothing more can be read (end of a pipe or file, ^D on an empty terminal line, a
        // closed terminal).
        EndOfInput = 2,
    };

    // The descriptor is borrowed, never closed.
    explicit ConsoleInput(int descriptor = 0);

    int Descriptor() const { return _descriptor; }

    // One line without its line feed. Bytes before an end of input without a line feed count as
    // a line.
    LineResult ReadLine(std::string& line, size_t limit);
    // One byte with the terminal out of line mode (echo kept as it was), its settings restored
    // afterwards; the byte, or -1 at end of input (the terminal's end-of-file key included).
    int ReadKey();

private:
    // 1 with the byte, 0 at end of input; interrupted reads are retried.
    int ReadByte(char& byte);

    int _descriptor;
};

} // namespace Qorva
