#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Qorva::Test {

// What a finished child left behind.
struct CommandResult {
    int exitCode = -1;     // exit status, or -1 when a signal ended it
    int signal = 0;        // the signal that ended it, or 0
    bool timedOut = false; // killed because it outlived its time
    std::string output;    // standard output and error, merged in arrival order

    bool Succeeded() const { return exitCode == 0 && !timedOut; }
    // "exit 3", "signal 9", "timed out", for failure messages.
    std::string Outcome() const;
};

// Runs argv[0] (searched along PATH) without a shell, feeds `input` to its
// standard input and collects its merged output. A child that outlives the
// time-out is killed. Throws std::runtime_error only when it cannot be started.
CommandResult RunCommand(const std::vector<std::string>& argv, std::string_view input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// RunCommand that throws std::runtime_error, with the command line, the outcome
// and the output, unless the child exited with 0. Returns the output.
std::string RunCommandOrThrow(const std::vector<std::string>& argv, std::string_view input = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Absolute path of a program: a name with a slash is taken as it is, others are
// searched along PATH and then /usr/sbin and /sbin (administration tools live
// there). Throws std::runtime_error when nothing executable is found.
std::string FindProgram(std::string_view name);

// The argv joined with blanks, for messages.
std::string JoinCommandLine(const std::vector<std::string>& argv);

// The text as one word of a shell command line, whatever it holds (blanks, quotes, "$"): in
// single quotes, each of its own quotes written '\''. For paths such as a clone's, which may
// hold a blank.
std::string ShellWord(std::string_view text);

// Each word as ShellWord, joined with blanks: a command line a shell splits back into the argv.
std::string ShellCommandLine(const std::vector<std::string>& argv);

// Starts a child with the three descriptors as its standard input, output and
// error (-1: /dev/null). Every other descriptor is closed in the child, and
// signal dispositions and mask are reset. Throws std::runtime_error on failure.
pid_t SpawnProcess(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd);

// Waits up to the time-out for the child to end and reaps it. True with its
// wait status when it ended.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* waitStatus = nullptr);

// Sends `firstSignal`, waits up to `grace`, then SIGKILL, and reaps the child.
// Returns its wait status.
int StopProcess(pid_t pid, int firstSignal, std::chrono::milliseconds grace);

}  // namespace Qorva::Test
