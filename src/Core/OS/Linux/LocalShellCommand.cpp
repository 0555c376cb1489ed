#include "Core/OS/Linux/LocalShellCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// The longest piece of a line GetNextLine hands back.
constexpr int LineCapacity = 32768;

// The default limit of /proc/sys/fs/pipe-max-size for unprivileged processes.
constexpr size_t MaxScriptPipeSize = 1 << 20;

// Close-on-exec, so that a command started at the same moment by another thread does not
// inherit this pipe and hold it open past the end of our child.
bool MakePipe(int ends[2])
{
    return pipe2(ends, O_CLOEXEC) == 0;
}

void CloseIfOpen(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// Starts the program along PATH with the given descriptors as its standard output and error
// (and input, unless -1). posix_spawn shares the parent's memory until the exec instead of
// copying its page tables and write-protecting its pages as fork does, which a poll that
// starts a command every time would pay for. The child's pid, 0 when it could not be started
// (no program: the caller reads an empty output, as from a child that failed its exec), or -1
// with errno when the system refused.
pid_t Spawn(const char* path, const char* const* argv, int input, int output)
{
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0 && input >= 0)
        error = posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, output, 1);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, output, 2);
    pid_t child = 0;
    if (error == 0)
        error = posix_spawnp(&child, path, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error == EAGAIN || error == ENOMEM) {
        errno = error;
        return -1;
    }
    return error == 0 ? child : 0;
}

} // namespace

LocalShellCommand::LocalShellCommand() : _output(nullptr), _child(0)
{
}

LocalShellCommand::~LocalShellCommand()
{
    Finish();
}

void LocalShellCommand::Finish()
{
    if (_output != nullptr) {
        fclose(_output);
        _output = nullptr;
    }
    if (_child > 0) {
        while (waitpid(_child, nullptr, 0) == -1 && errno == EINTR) {
        }
        _child = 0;
    }
}

int LocalShellCommand::Run(const char* path, const char* const* argv)
{
    QORVA_FRAME();
    Finish();
    int output[2];
    if (!MakePipe(output)) {
        XTrace::Error("pipe() failed.");
        return -1;
    }
    pid_t child = Spawn(path, argv, -1, output[1]);
    int forkErrno = errno;
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        XTrace::Error("fork() failed.  errno={0,n}", FormatArgs(forkErrno));
        return -1;
    }
    _child = child;
    _output = fdopen(output[0], "r");
    if (_output == nullptr) {
        close(output[0]);
        XTrace::Error("fdopen() failed.  errno={0,n}", FormatArgs(errno));
        return -1;
    }
    return 0;
}

int LocalShellCommand::Script(const IString& text, int timeoutSeconds, readresponse_option option)
{
    QORVA_FRAME();
    (void)timeoutSeconds;
    (void)option;
    Finish();
    const char* shell = getenv("SHELL");
    if (shell == nullptr)
        shell = "bash";
    const char* shellArgv[] = {shell, nullptr};

    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (!MakePipe(output) || !MakePipe(input)) {
        CloseIfOpen(output[0]);
        CloseIfOpen(output[1]);
        XTrace::Error("pipe() failed");
        return -1;
    }
    // A script of up to 1 MiB fits into the input pipe whole, so the write below cannot wait on
    // a shell that is itself waiting for its output to be read (a larger one still can).
    size_t length = text.IsNull() ? 0 : static_cast<size_t>(text.GetLength());
    if (length > 65536)
        fcntl(input[1], F_SETPIPE_SZ, static_cast<int>(length < MaxScriptPipeSize ? length : MaxScriptPipeSize));

    pid_t child = Spawn(shell, shellArgv, input[0], output[1]);
    int forkErrno = errno;
    close(output[1]);
    close(input[0]);
    if (child < 0) {
        close(output[0]);
        close(input[1]);
        XTrace::Error("fork() failed.  errno={0,n}", FormatArgs(forkErrno));
        return -1;
    }
    _child = child;

    // A shell that ends before reading all of the script (an "exit" inside it, or a shell that
    // could not be started) closes its input: the rest cannot be delivered, but what it printed
    // is still there to read, so that is not a failure.
    int written = DescriptorIo::WriteFully(input[1], text.GetPtr(), length,
                                           DescriptorIo::Clock::time_point::max());
    int writeErrno = errno;
    close(input[1]);
    if (written != 0 && writeErrno != EPIPE) {
        close(output[0]);
        return -1;
    }
    _output = fdopen(output[0], "r");
    if (_output == nullptr) {
        close(output[0]);
        XTrace::Error("fdopen() failed.  errno={0,n}", FormatArgs(errno));
        return -1;
    }
    return 0;
}

bool LocalShellCommand::GetNextLine(String& line)
{
    QORVA_FRAME();
    if (_output == nullptr)
        return false;
    // One buffer for every line: a poll reads hundreds.
    if (!_line)
        _line.reset(new char[LineCapacity]);
    if (fgets(_line.get(), LineCapacity, _output) == nullptr)
        return false;
    int length = static_cast<int>(strlen(_line.get()));
    if (length > 0 && _line[length - 1] == '\n')
        --length;
    line.Copy(_line.get(), 0, length);
    return true;
}

} // namespace Qorva
