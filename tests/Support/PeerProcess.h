#pragma once

#include "Support/TestFiles.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Qorva::Test {

// A test peer run as a child process that listens on a port of its choosing
// and prints that port as the first line of its standard output (the servers
// under tests/Support/servers do). The constructor waits for the line; the
// destructor stops the child (SIGTERM, then SIGKILL) and reaps it.
// The child must print nothing more on standard output.
class PeerProcess {
public:
    // How long a child may take to print its port: an interpreter starting on
    // a loaded pair of cores took over a minute (its imports and its TLS set-up
    // at a tenth of a core or less). Only a hanging child reaches it; one that
    // starts in time costs nothing more.
    static constexpr std::chrono::minutes StartWait{5};

    // Throws std::runtime_error, with the command line and the child's
    // standard error, when no port arrives within the time-out or the child
    // exits first.
    explicit PeerProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds startTimeout = StartWait);
    ~PeerProcess();

    PeerProcess(PeerProcess&& other) noexcept;
    PeerProcess& operator=(PeerProcess&& other) noexcept;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // python3 tests/Support/servers/<script> <args...>
    static PeerProcess Python(std::string_view script, const std::vector<std::string>& args,
                              std::chrono::milliseconds startTimeout = StartWait);

    int Port() const { return _port; }
    pid_t Pid() const { return _pid; }
    const std::vector<std::string>& CommandLine() const { return _argv; }
    // The child's standard error so far (Python tracebacks land here).
    std::string ErrorOutput() const;
    bool IsRunning();
    // Ends the child now; the destructor then has nothing left to do.
    void Stop();

private:
    void Release() noexcept;

    std::vector<std::string> _argv;
    std::unique_ptr<TemporaryDirectory> _directory;
    std::string _errorPath;
    int _stdout = -1;
    pid_t _pid = -1;
    int _port = 0;
};

// True when something on 127.0.0.1 accepts a TCP connection on the port; the probe closes the
// connection at once.
bool PortAccepts(int port);

// The interpreter for the Python peers: Debian's /usr/bin/python3 when present, else python3 on PATH.
std::string PythonInterpreter();

// Absolute path of a file under tests/Support/servers (found through
// QORVA_TEST_SOURCE, or the source tree the tests were built from).
std::string SupportServerScript(std::string_view name);

// Waits until the file holds at least `count` complete lines (each ended by a
// line feed) and returns them all. Throws std::runtime_error with what the
// file held when the time runs out. The peers' JSON logs are read with it.
std::vector<std::string> WaitForLines(const std::string& path, size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The value of a top-level key of one JSON object (one line of a peer's log):
// a string value decoded, any other value (number, true, false, null, array,
// object) as its JSON text. Throws std::runtime_error when the key is missing
// or the text is not a JSON object.
std::string JsonField(std::string_view object, std::string_view key);
bool JsonHasField(std::string_view object, std::string_view key);

}  // namespace Qorva::Test
