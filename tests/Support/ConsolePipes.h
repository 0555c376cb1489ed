// ConsolePipes: a stand-in console for a target that relays a login (ShellRedirector::SetConsole):
// the user's typing comes from one pipe, what the target shows goes to another that nobody needs
// to read (non-blocking, so a full pipe never stalls the target).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace Qorva::Test {

class ConsolePipes
{
public:
    ConsolePipes()
    {
        if (pipe(_input) != 0 || pipe(_output) != 0)
            throw std::runtime_error("ConsolePipes: pipe");
        fcntl(_output[0], F_SETFL, O_NONBLOCK);
        fcntl(_output[1], F_SETFL, O_NONBLOCK);
    }
    ~ConsolePipes()
    {
        for (int fd : {_input[0], _input[1], _output[0], _output[1]})
            if (fd >= 0)
                close(fd);
    }
    ConsolePipes(ConsolePipes const&) = delete;
    ConsolePipes& operator=(ConsolePipes const&) = delete;

    // For SetConsole(Input(), Output()).
    int Input() const { return _input[0]; }
    int Output() const { return _output[1]; }

private:
    int _input[2] = {-1, -1};
    int _output[2] = {-1, -1};
};

} // namespace Qorva::Test
