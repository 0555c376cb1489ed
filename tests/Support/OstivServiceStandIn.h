// OstivServiceStandIn: the stateful loopback stand-in of the collection web service
// (servers/ostiv_service.py over TLS with the run's test certificates, client certificate
// required), and readers of the requests it recorded.
#pragma once

#include <string>
#include <vector>

#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class OstivServiceStandIn
{
public:
    // The scenario is the JSON object the script documents ("{}" for plain answers).
    explicit OstivServiceStandIn(std::string const& scenario = "{}",
                                 TestCertificate const& certificate = TestCertificates::Shared().Server(),
                                 std::string const& listenHost = "127.0.0.1")
        : _directory("ostiv-service"), _record(_directory.File("requests")),
          _process(Start(scenario, certificate, _directory, _record, listenHost))
    {
    }

    int Port() const { return _process.Port(); }
    // The service address on the given host name ("localhost" or "127.0.0.1", "[::1]" for a
    // stand-in listening on the IPv6 loopback).
    std::string Address(std::string const& host = "localhost") const
    {
        return "https://" + host + ":" + std::to_string(Port()) + "/ostiv/Collector.asmx";
    }
    // The JSON lines of the first n requests, waiting for them.
    std::vector<std::string> Requests(size_t n) const { return WaitForLines(_record + "/requests.jsonl", n); }
    // Every request recorded so far.
    std::vector<std::string> AllRequests() const { return WaitForLines(_record + "/requests.jsonl", 0); }
    // The XML body of request n (from 1), gunzipped when it came compressed.
    std::string Body(size_t n) const
    {
        Requests(n);
        return ReadWholeFile(_record + "/request-" + std::to_string(n) + ".xml");
    }
    std::string ErrorOutput() const { return _process.ErrorOutput(); }

private:
    static PeerProcess Start(std::string const& scenario, TestCertificate const& certificate,
                             TemporaryDirectory const& directory, std::string const& record,
                             std::string const& listenHost)
    {
        std::string const scenarioPath = directory.File("scenario.json");
        WriteWholeFile(scenarioPath, scenario);
        TestCertificates const& set = TestCertificates::Shared();
        return PeerProcess::Python("ostiv_service.py",
                                   {"--host", listenHost, "--cert", certificate.certificatePath, "--key",
                                    certificate.keyPath, "--client-ca", set.ClientCa().certificatePath,
                                    "--client-cert", "required", "--scenario", scenarioPath, "--record", record});
    }

    TemporaryDirectory _directory;
    std::string _record;
    PeerProcess _process;
};

} // namespace Qorva::Test
