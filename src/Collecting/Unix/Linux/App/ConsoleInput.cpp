#include "Collecting/Unix/Linux/App/ConsoleInput.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace Qorva {

ConsoleInput::ConsoleInput(int descriptor) : _descriptor(descriptor) {}

int ConsoleInput::ReadByte(char& byte)
{
    for (;;) {
        ssize_t n = ::read(_descriptor, &byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        // 0 at the end of a pipe or ^D; EIO once a terminal's other side is gone.
        return 0;
    }
}

ConsoleInput::LineResult ConsoleInput::ReadLine(std::string& line, size_t limit)
{
    line.clear();
    bool tooLong = false;
    bool any = false;
    char byte = 0;
    while (ReadByte(byte) == 1) {
        any = true;
        if (byte == '\n')
            return tooLong ? LineTooLong : Line;
        if (line.size() < limit)
            line.push_back(byte);
        else
            tooLong = true;
    }
    if (!any)
        return EndOfInput;
    return tooLong ? LineTooLong : Line;
}

int ConsoleInput::ReadKey()
{
    termios saved{};
    bool terminal = ::tcgetattr(_descriptor, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(_descriptor, TCSANOW, &raw);
    }
    char byte = 0;
    int got = ReadByte(byte);
    if (terminal)
        ::tcsetattr(_descriptor, TCSANOW, &saved);
    if (got != 1)
        return -1;
    // Out of line mode the terminal hands ^D over as a byte instead of ending the input.
    if (terminal && saved.c_cc[VEOF] != 0 && byte == static_cast<char>(saved.c_cc[VEOF]))
        return -1;
    return static_cast<unsigned char>(byte);
}

} // namespace Qorva
