// TcpSockets: the kernel's table of this machine's TCP sockets (/proc/net/tcp and tcp6), for
// tests that must wait until a connection reached a state no peer announces, such as a listener
// that has handled every connection it was offered.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Gate.h"

namespace Qorva::Test {

// The kernel's numbers for the states (include/net/tcp_states.h).
enum class TcpState
{
    Established = 1,
    SynSent = 2,
    SynReceived = 3,
    FinWait1 = 4,
    FinWait2 = 5,
    TimeWait = 6,
    Close = 7,
    CloseWait = 8,
    LastAck = 9,
    Listen = 10,
    Closing = 11,
};

struct TcpSocketRow
{
    int localPort = 0;
    int remotePort = 0;
    TcpState state = TcpState::Close;
    // For a listener, the connections waiting for its accept().
    unsigned long receiveQueue = 0;
};

// The rows of one /proc/net/tcp or tcp6 text; the heading and lines that do not read as a row
// are left out.
inline std::vector<TcpSocketRow> ParseProcNetTcp(std::string const& text)
{
    std::vector<TcpSocketRow> rows;
    std::istringstream lines(text);
    std::string line;
    auto port = [](std::string const& address) {
        size_t const colon = address.rfind(':');
        return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
    };
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues) || slot.back() != ':' ||
            queues.find(':') == std::string::npos)
            continue;
        try {
            TcpSocketRow row;
            row.localPort = port(local);
            row.remotePort = port(remote);
            row.state = static_cast<TcpState>(std::stoi(state, nullptr, 16));
            row.receiveQueue = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
            if (row.localPort >= 0 && row.remotePort >= 0)
                rows.push_back(row);
        } catch (std::exception const&) {
        }
    }
    return rows;
}

// Every TCP socket of this network namespace, IPv4 and IPv6.
inline std::vector<TcpSocketRow> TcpSockets()
{
    std::vector<TcpSocketRow> rows;
    for (char const* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::vector<TcpSocketRow> const found = ParseProcNetTcp(text.str());
        rows.insert(rows.end(), found.begin(), found.end());
    }
    return rows;
}

// True once the listener on `port` has nothing left to handle: no connection waits for its
// accept() and every connection it accepted is closed on its side; false after `patience` or
// when nothing listens there.
inline bool WaitForListenerIdle(int port, std::chrono::milliseconds patience = DefaultDeadline)
{
    return Eventually(
        [&] {
            bool listening = false;
            for (TcpSocketRow const& row : TcpSockets()) {
                if (row.localPort != port)
                    continue;
                if (row.state == TcpState::Listen) {
                    listening = true;
                    if (row.receiveQueue > 0)
                        return false;
                } else if (row.state == TcpState::Established || row.state == TcpState::SynReceived ||
                           row.state == TcpState::CloseWait) {
                    return false;
                }
            }
            return listening;
        },
        patience, std::chrono::milliseconds(5));
}

} // namespace Qorva::Test
