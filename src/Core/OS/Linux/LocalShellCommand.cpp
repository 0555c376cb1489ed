#include "Core/OS/Linux/LocalShellCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

namespace {

// The default limit of /proc/sys/fs/pipe-max-size for unprivileged processes.
constexpr size_t MaxScriptPipeSize = 1 << 20;

// Close-on-exec, so that a command started at the same moment by another thread does not
// inherit this pipe and hold it open past the end of our child.
bool MakePipe(int ends[2])
{
    return pipe2(ends, O_CLOEXEC) == 0;
}

// Logs the failed call with its cause (the open-file limit for a shortage of descriptors) and
// leaves errno as the call left it, for the caller to name the cause too.
void LogFailedCall(char const* call, int error)
{
    XTrace::Error("{0,s} failed: {1,s}", FormatArgs(StaticString(call), String(DescribeFileError(error))));
    errno = error;
}

void CloseIfOpen(int& descriptor)
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// Makes standard error's pipe: its read end does not block, so that reading what is there never
// waits on a command that has more to say on its output.
bool MakeErrorPipe(int ends[2])
{
    if (!MakePipe(ends))
        return false;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return true;
}

// Starts the program (looked up along PATH) with standard output on `output`, standard error on
// `errors`, and standard input on `input` when that is given. posix_spawn shares the collector's memory until
// the exec instead of copying it as fork does: a collector of many threads and a large heap would
// pay for copying its page tables and for every page it writes afterwards. Its child runs no code
// of ours, so it cannot flush a copy of our stdio buffers or take a lock another thread holds.
// The error number of the spawn, 0 when the child exists.
int Spawn(pid_t& child, const char* path, const char* const* argv, int output, int errors, int input)
{
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return error;
    error = posix_spawn_file_actions_adddup2(&actions, output, 1);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, errors, 2);
    if (error == 0 && input >= 0)
        error = posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (error == 0)
        error = posix_spawnp(&child, path, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// The spawn could not make a process at all, as opposed to a program that could not be executed
// (which, as with the shell, gives no output rather than an error).
bool NoProcess(int error)
{
    return error == EAGAIN || error == ENOMEM;
}

// A command that streams many small pieces (a shell loop that runs a program per item) would
// wake the collector once for each of them, and on a busy host each wake-up costs more CPU than
// the piece's parsing. After a few reads of a command, a read that found the pipe nearly empty is
// followed by a wait before the next one, so that one collects what came meanwhile; the wait
// doubles while the reads stay small and ends with the first large one. Commands of a few lines
// are never held up, a long one by at most the longest wait at its end.
constexpr int ReadsBeforeWaiting = 8;
constexpr size_t NearlyEmpty = 4096;
constexpr auto FirstWait = std::chrono::milliseconds(5);
constexpr auto LongestWait = std::chrono::milliseconds(500);

// The output is read through a buffer as large as a full pipe.
constexpr size_t OutputBufferSize = 65536;

// The status a shell gives a program it could not execute.
int StatusOfSpawnError(int error)
{
    return error == ENOENT ? 127 : 126;
}

} // namespace

bool LocalShellCommand::TakeErrors()
{
    char buffer[4096];
    for (;;) {
        ssize_t const count = read(_errors, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (count == 0)
            return false;
        for (ssize_t i = 0; i < count && !_firstErrorLineDone; ++i) {
            if (buffer[i] == '\n' || _outcome.firstErrorLine.size() >= FirstErrorLineMost)
                _firstErrorLineDone = true;
            else
                _outcome.firstErrorLine.push_back(buffer[i]);
        }
    }
}

void LocalShellCommand::Begin(pid_t child, int errors, int spawnError)
{
    _child = spawnError == 0 ? child : 0;
    _errors = errors;
    _spawnError = spawnError;
    _firstErrorLineDone = false;
    _outcome = CommandOutcome();
}

void LocalShellCommand::Conclude()
{
    int status = 0;
    if (_child > 0) {
        int raw = 0;
        pid_t reaped;
        while ((reaped = waitpid(_child, &raw, 0)) == -1 && errno == EINTR) {
        }
        _child = 0;
        if (reaped == -1)
            return;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    } else if (_spawnError != 0) {
        status = StatusOfSpawnError(_spawnError);
    }
    // The child is gone: what it wrote on standard error is in the pipe now (a process it left
    // behind may hold the pipe open, so this takes what is there and does not wait for an end).
    if (_errors >= 0) {
        TakeErrors();
        CloseIfOpen(_errors);
    }
    _outcome.status = status;
    _outcome.known = true;
}

ssize_t LocalShellCommand::ReadOutput(void* cookie, char* buffer, size_t size)
{
    OutputStream& stream = *static_cast<OutputStream*>(cookie);
    LocalShellCommand& owner = *stream.owner;
    if (++stream.reads > ReadsBeforeWaiting && stream.lastRead < NearlyEmpty) {
        stream.wait = stream.wait.count() == 0 ? FirstWait : std::min(stream.wait * 2, LongestWait);
        std::this_thread::sleep_for(stream.wait);
    } else {
        stream.wait = std::chrono::milliseconds(0);
    }
    // Standard error is drained while the output is awaited: a command that fills its pipe
    // would otherwise wait for us while we wait for its output.
    while (owner._errors >= 0) {
        pollfd ends[2] = {{stream.descriptor, POLLIN, 0}, {owner._errors, POLLIN, 0}};
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ends[1].revents != 0 && !owner.TakeErrors())
            CloseIfOpen(owner._errors);
        if (ends[0].revents != 0)
            break;
    }
    ssize_t count;
    do {
        count = read(stream.descriptor, buffer, size);
    } while (count < 0 && errno == EINTR);
    stream.lastRead = count > 0 ? static_cast<size_t>(count) : 0;
    if (count == 0 && !owner._outcome.known)
        owner.Conclude();
    return count;
}

int LocalShellCommand::CloseOutput(void* cookie)
{
    OutputStream& stream = *static_cast<OutputStream*>(cookie);
    int result = close(stream.descriptor);
    stream.descriptor = -1;
    return result;
}

bool LocalShellCommand::OpenOutput(int descriptor)
{
    _stream = OutputStream{descriptor, 0, 0, {}, this};
    cookie_io_functions_t functions = {};
    functions.read = &LocalShellCommand::ReadOutput;
    functions.close = &LocalShellCommand::CloseOutput;
    _output = fopencookie(&_stream, "r", functions);
    if (_output == nullptr) {
        int error = errno;
        close(descriptor);
        XTrace::Error("fdopen() failed.  errno={0,n}", FormatArgs(error));
        return false;
    }
    setvbuf(_output, nullptr, _IOFBF, OutputBufferSize);
    return true;
}

LocalShellCommand::LocalShellCommand(std::string shell) : _shell(std::move(shell)), _output(nullptr), _child(0)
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
    CloseIfOpen(_errors);
}

int LocalShellCommand::Run(const char* path, const char* const* argv)
{
    QORVA_FRAME();
    Finish();
    _outcome = CommandOutcome();
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (!MakePipe(output) || !MakeErrorPipe(errors)) {
        int const error = errno;
        CloseIfOpen(output[0]);
        CloseIfOpen(output[1]);
        LogFailedCall("pipe()", error);
        return -1;
    }
    pid_t child = 0;
    int spawnError = Spawn(child, path, argv, output[1], errors[1], -1);
    close(output[1]);
    close(errors[1]);
    if (spawnError != 0 && NoProcess(spawnError)) {
        close(output[0]);
        close(errors[0]);
        LogFailedCall("fork()", spawnError);
        return -1;
    }
    Begin(child, errors[0], spawnError);
    return OpenOutput(output[0]) ? 0 : -1;
}

int LocalShellCommand::Script(const IString& text, int timeoutSeconds, readresponse_option option)
{
    QORVA_FRAME();
    (void)timeoutSeconds;
    (void)option;
    Finish();
    const char* shell = _shell.c_str();
    const char* shellArgv[] = {shell, nullptr};

    _outcome = CommandOutcome();
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (!MakePipe(output) || !MakeErrorPipe(errors) || !MakePipe(input)) {
        int const error = errno;
        for (int* end : {&output[0], &output[1], &errors[0], &errors[1]})
            CloseIfOpen(*end);
        LogFailedCall("pipe()", error);
        return -1;
    }
    // A script of up to 1 MiB fits into the input pipe whole, so the write below cannot wait on
    // a shell that is itself waiting for its output to be read (a larger one still can).
    size_t length = text.IsNull() ? 0 : static_cast<size_t>(text.GetLength());
    if (length > 65536)
        fcntl(input[1], F_SETPIPE_SZ, static_cast<int>(length < MaxScriptPipeSize ? length : MaxScriptPipeSize));

    pid_t child = 0;
    int spawnError = Spawn(child, shell, shellArgv, output[1], errors[1], input[0]);
    close(output[1]);
    close(errors[1]);
    close(input[0]);
    if (spawnError != 0 && NoProcess(spawnError)) {
        close(output[0]);
        close(errors[0]);
        close(input[1]);
        LogFailedCall("fork()", spawnError);
        return -1;
    }
    Begin(child, errors[0], spawnError);

    // A shell that ends before reading all of the script (an "exit" inside it, or a shell that
    // could not be started) closes its input: the rest cannot be delivered, but what it printed
    // is still there to read, so that is not a failure.
    int written = _child == 0 ? 0
                              : DescriptorIo::WriteFully(input[1], text.GetPtr(), length,
                                                         DescriptorIo::Clock::time_point::max());
    int writeErrno = errno;
    close(input[1]);
    if (written != 0 && writeErrno != EPIPE) {
        close(output[0]);
        return -1;
    }
    return OpenOutput(output[0]) ? 0 : -1;
}

bool LocalShellCommand::GetNextLine(String& line)
{
    QORVA_FRAME();
    if (_output == nullptr)
        return false;
    // One buffer for all the lines of a command: a listing of thousands of lines must not cost a
    // fresh, zeroed 32 KiB each.
    if (!_line)
        _line = std::make_unique_for_overwrite<char[]>(LineBufferSize);
    if (fgets(_line.get(), LineBufferSize, _output) == nullptr)
        return false;
    int length = static_cast<int>(std::strlen(_line.get()));
    if (length > 0 && _line[static_cast<size_t>(length) - 1] == '\n')
        --length;
    line.Copy(_line.get(), 0, length);
    return true;
}

} // namespace Qorva
