// ArrayPeer: a stand-in storage array (a Python peer under tests/Support/servers speaking HTTPS
// with a test certificate) and the record of the requests it was sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class ArrayPeer
{
public:
    // The script with --scenario (the JSON text) and --record; TLS with the certificate given
    // (the test server's own by default). Extra arguments follow; with "--host", "::1" among them
    // the peer listens on the IPv6 loopback.
    ArrayPeer(std::string const& script, std::string const& scenario, TestCertificate const* certificate = nullptr,
              std::vector<std::string> const& extra = {});

    int Port() const { return _process->Port(); }
    // "127.0.0.1:PORT" or "[::1]:PORT", as a user types it.
    std::string Address() const { return _host + ":" + std::to_string(Port()); }
    // Every request recorded so far (JSON lines), without waiting.
    std::vector<std::string> Requests() const;
    // Their request targets (path and query).
    std::vector<std::string> Targets() const;
    // Requests whose target begins with the text.
    int CountTargets(std::string const& prefix) const;
    // What the peer found wrong in the requests (JSON lines); empty when all was as it must be.
    std::vector<std::string> Problems() const;
    std::string const& RecordDirectory() const { return _record; }
    std::string ErrorOutput() const { return _process->ErrorOutput(); }

private:
    TemporaryDirectory _scratch{"array"};
    std::string _record;
    std::string _host = "127.0.0.1";
    std::unique_ptr<PeerProcess> _process;
};

} // namespace Qorva::Test
