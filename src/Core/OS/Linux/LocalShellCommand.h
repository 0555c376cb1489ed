// LocalShellCommand: runs a program or a bash script on this machine and reads its merged
// standard output and standard error line by line.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>

#include "Core/OS/Linux/ShellCommandBase.h"

namespace Qorva {

class LocalShellCommand : public ShellCommandBase
{
public:
    // Scripts are bash's whatever $SHELL says: the back-ends' scripts use bash's forms (">&",
    // "$(...)"), which sh (dash: cron's default, and many service accounts' login shell) rejects,
    // and the remote shell is prepared as bash too. Tests stand another program in for it.
    static constexpr char const* ScriptShell = "/bin/bash";

    explicit LocalShellCommand(std::string shell = ScriptShell);
    // Closes the output and waits for the child.
    ~LocalShellCommand() override;

    LocalShellCommand(LocalShellCommand const&) = delete;
    LocalShellCommand& operator=(LocalShellCommand const&) = delete;

    // The program is looked up along PATH and gets the arguments as they are, without a shell;
    // standard input is the collector's own. 0 once the child exists: a program that cannot be
    // executed gives no output, not an error.
    int Run(const char* path, const char* const* argv) override;
    // Feeds the text to the shell on its standard input and closes it, so the shell ends at the
    // end of the script.
    int Script(const IString& text, int timeoutSeconds, readresponse_option option) override;
    // Lines longer than 32,767 bytes arrive in pieces of at most that size.
    bool GetNextLine(String& line) override;

private:
    // Reaps a previous command before the object is reused.
    void Finish();

    // The command's output as a stdio stream over the descriptor (owned from then on); false,
    // logged, when the stream cannot be made.
    bool OpenOutput(int descriptor);

    struct OutputStream
    {
        int descriptor;
        int reads;
        size_t lastRead;
        std::chrono::milliseconds wait;
    };
    static ssize_t ReadOutput(void* cookie, char* buffer, size_t size);
    static int CloseOutput(void* cookie);

    // A line and its line feed; longer ones arrive in pieces.
    static constexpr int LineBufferSize = 32768;

    std::string _shell;
    FILE* _output;
    pid_t _child;
    OutputStream _stream{-1, 0, 0, {}};
    std::unique_ptr<char[]> _line;
};

} // namespace Qorva
