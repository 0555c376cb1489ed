// LocalShellCommand: runs a program or a bash script on this machine and reads its standard output
// line by line; its standard error is kept apart (the first line) and its exit status is kept.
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
    // Known once the output reached its end: the child is then reaped. A program that cannot be
    // executed ends with 127 (not found) or 126, as under a shell.
    CommandOutcome const& LastOutcome() const override { return _outcome; }

    // The most of standard error's first line that is kept; the rest of the stream is read and
    // dropped, so a command writing much there never waits on us.
    static constexpr size_t FirstErrorLineMost = 1024;

private:
    // Reaps a previous command before the object is reused.
    void Finish();
    // Reaps the child once its output ended, and takes what standard error holds by then.
    void Conclude();
    // Reads what standard error holds now without waiting; false at its end.
    bool TakeErrors();
    // Starts the command's life: the outcome unknown, standard error's pipe owned.
    void Begin(pid_t child, int errors, int spawnError);

    // The command's output as a stdio stream over the descriptor (owned from then on); false,
    // logged, when the stream cannot be made.
    bool OpenOutput(int descriptor);

    struct OutputStream
    {
        int descriptor;
        int reads;
        size_t lastRead;
        std::chrono::milliseconds wait;
        LocalShellCommand* owner;
    };
    static ssize_t ReadOutput(void* cookie, char* buffer, size_t size);
    static int CloseOutput(void* cookie);

    // A line and its line feed; longer ones arrive in pieces.
    static constexpr int LineBufferSize = 32768;

    std::string _shell;
    FILE* _output;
    pid_t _child;
    OutputStream _stream{-1, 0, 0, {}, nullptr};
    std::unique_ptr<char[]> _line;
    // Standard error's read end, -1 once closed.
    int _errors = -1;
    // The first line is complete (or cut at its most): the rest is dropped.
    bool _firstErrorLineDone = false;
    // The spawn's error when the program could not be executed, 0 otherwise.
    int _spawnError = 0;
    CommandOutcome _outcome;
};

} // namespace Qorva
