// LocalShellCommand: runs a program or a $SHELL script on this machine and reads its merged
// standard output and standard error line by line.
#pragma once

#include <cstdio>
#include <memory>
#include <sys/types.h>

#include "Core/OS/Linux/ShellCommandBase.h"

namespace Qorva {

class LocalShellCommand : public ShellCommandBase
{
public:
    LocalShellCommand();
    // Closes the output and waits for the child.
    ~LocalShellCommand() override;

    LocalShellCommand(LocalShellCommand const&) = delete;
    LocalShellCommand& operator=(LocalShellCommand const&) = delete;

    // The program is looked up along PATH and gets the arguments as they are, without a shell;
    // standard input is the collector's own. 0 once the child exists: a program that cannot be
    // executed gives no output, not an error.
    int Run(const char* path, const char* const* argv) override;
    // Feeds the text to $SHELL ("bash" when unset) on its standard input and closes it, so the
    // shell ends at the end of the script.
    int Script(const IString& text, int timeoutSeconds, readresponse_option option) override;
    // Lines longer than 32,767 bytes arrive in pieces of at most that size.
    bool GetNextLine(String& line) override;

private:
    // Reaps a previous command before the object is reused.
    void Finish();

    FILE* _output;
    pid_t _child;
    std::unique_ptr<char[]> _line;
};

} // namespace Qorva
