// SshConsole: the console an ssh target shows its login on in tests - two pipes, nobody typing,
// what the target showed readable without waiting - and the targets made on it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

namespace Qorva::Test {

class SshConsole
{
public:
    SshConsole()
    {
        if (pipe(_keyboard) != 0 || pipe(_screen) != 0) {
            CloseAll();
            throw std::runtime_error("pipe");
        }
        // Neither end waits: the test reads what was shown when it likes, and a screen nobody
        // reads never stalls the target.
        fcntl(_screen[0], F_SETFL, O_NONBLOCK);
        fcntl(_screen[1], F_SETFL, O_NONBLOCK);
    }
    ~SshConsole() { CloseAll(); }
    SshConsole(SshConsole const&) = delete;
    SshConsole& operator=(SshConsole const&) = delete;

    // What the target reads typed answers from (nothing is ever typed), where it writes, and the
    // end the test reads that from (non-blocking).
    int Keyboard() const { return _keyboard[0]; }
    int Screen() const { return _screen[1]; }
    int Shown() const { return _screen[0]; }

    // A target running the program with the command line, on this console, added to the manager
    // (which owns it).
    ShellRedirector& AddTarget(TargetManager& manager, std::string const& line, char const* program = "/usr/bin/ssh")
    {
        auto* target =
            new ShellRedirector(NeverNull<TargetManager>(&manager), StaticString(program), String(line.c_str()));
        target->SetConsole(Keyboard(), Screen());
        manager.AddTarget(NeverNullTransfer<Target>(target));
        return *target;
    }

private:
    void CloseAll()
    {
        for (int* fd : {&_keyboard[0], &_keyboard[1], &_screen[0], &_screen[1]})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    int _keyboard[2] = {-1, -1};
    int _screen[2] = {-1, -1};
};

} // namespace Qorva::Test
