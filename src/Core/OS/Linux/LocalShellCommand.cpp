#include "Core/OS/Linux/LocalShellCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// The status a shell gives for a command it could not execute; the parent never reads it, but
// the child must not run the parent's exit handlers or flush the parent's stdio buffers into
// the pipe, which exit() would.
constexpr int ExecFailedStatus = 127;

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
    pid_t child = fork();
    if (child == 0) {
        // Only descriptor calls between fork and exec: other threads may hold locks.
        dup2(output[1], 1);
        dup2(output[1], 2);
        execvp(path, const_cast<char* const*>(argv));
        _exit(ExecFailedStatus);
    }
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
    // Looked up before fork: the child of a multi-threaded process should do no more than
    // rearrange descriptors and exec.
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

    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        dup2(input[0], 0);
        execvp(shell, const_cast<char* const*>(shellArgv));
        _exit(ExecFailedStatus);
    }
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
    FixedString text(32768);
    if (fgets(const_cast<char*>(text.GetPtr()), text.GetCapacity(), _output) == nullptr)
        return false;
    int length = text.GetLength();
    if (length > 0 && text.GetPtr()[length - 1] == '\n')
        --length;
    line.Copy(text.GetPtr(), 0, length);
    return true;
}

} // namespace Qorva
