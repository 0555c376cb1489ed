#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Qorva::Test {

// A child running on a fresh pseudo-terminal, as the collector runs the user's
// ssh command line: the child is a session leader with the terminal's slave as
// its controlling terminal and its standard input, output and error; the test
// holds the master. The destructor closes the master and ends the child.
class PtyProcess {
public:
    struct Options {
        std::vector<std::string> environment;  // NAME=VALUE entries added to (or replacing in) ours
        unsigned short columns = 500;          // wide, so long framed commands are not wrapped by the terminal
        unsigned short rows = 50;
        std::string workingDirectory;          // the child starts here; empty: ours
        unsigned long openFileLimit = 0;       // non-zero: the child's RLIMIT_NOFILE (soft and hard)
        int processors = 0;                    // non-zero: the child may run on only this many of
                                               // the processors we may (all of them when fewer)
    };

    // argv[0] is searched along PATH. Throws std::runtime_error when the
    // terminal or the child cannot be made; a program that cannot be executed
    // prints the reason on the terminal and exits with 127.
    explicit PtyProcess(const std::vector<std::string>& argv);
    PtyProcess(const std::vector<std::string>& argv, const Options& options);
    ~PtyProcess();

    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    int MasterFd() const { return _master; }
    pid_t Pid() const { return _pid; }

    // Writes all of the text to the master; throws std::runtime_error on failure.
    void Write(std::string_view text);

    // Reads the master until the text seen by this call contains `needle`; returns
    // everything read (bytes after the needle that came in the same read included).
    // `before`: text an earlier read brought that the needle may begin in (a line end
    // that came ahead of the rest of its line); it is searched, not returned.
    // Throws std::runtime_error with what was read when the time runs out or the
    // terminal closes first.
    std::string ReadUntil(std::string_view needle, std::chrono::milliseconds timeout, std::string_view before = {});

    // Everything that arrives within the time, or until the terminal closes.
    std::string ReadFor(std::chrono::milliseconds duration);

    // The child's wait status once it has ended within the time-out.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    // Closes the master (the child sees a hang-up), then SIGTERM and SIGKILL as needed.
    void Terminate();

private:
    int _master = -1;
    pid_t _pid = -1;
    bool _reaped = false;
    int _status = 0;
};

}  // namespace Qorva::Test
