// NetNamespace: a network namespace of the test program's own, so interface tests make veth
// pairs and ifb devices and send frames without touching the machine's real network.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Qorva::Test {

// Moves the process into a fresh network namespace. Call it before any thread starts (a static
// initializer): threads made earlier stay behind. Empty on success, else why it failed (it
// needs root).
std::string EnterOwnNetworkNamespace();

// Runs this program again as the first process of fresh PID, mount (with its own /proc),
// network and UTS namespaces, through unshare --fork, so that a process listing shows only the
// program and what it starts, the host name it sets is its own and its interfaces touch no real
// network. Its /tmp is an empty tmpfs of its own: other programs' files there are out of its
// reach, and its own go with it. Call it from a static initializer, before any thread starts:
// in the first run it does not return unless the exec fails (then why); in the run inside,
// empty. A run that only lists the tests stays where it is.
std::string RunInOwnNamespaces();

// Runs a command line through /bin/sh (ip, sysctl files); std::runtime_error naming it when it
// does not end with status 0.
void RunShell(std::string const& commandLine);

// ifb interfaces made in the program's own namespace for one test, deleted again with the object
// (the suite's other tests count the interfaces).
class IfbInterfaces
{
public:
    IfbInterfaces() = default;
    ~IfbInterfaces();
    IfbInterfaces(IfbInterfaces const&) = delete;
    IfbInterfaces& operator=(IfbInterfaces const&) = delete;

    // std::runtime_error when ip refuses the name.
    void Add(std::string const& name);

private:
    std::vector<std::string> _names;
};

// Sends `count` Ethernet frames of `bytes` bytes (header included, at least 14) on the
// interface through a packet socket: the interface's transmit counter grows by exactly
// count * bytes. std::runtime_error when the socket cannot be made or a frame is refused.
void SendRawFrames(std::string const& interfaceName, int count, size_t bytes);

} // namespace Qorva::Test
