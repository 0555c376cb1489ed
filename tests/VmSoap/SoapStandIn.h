// A loopback HTTPS stand-in for the collection web service (the scripted Python server with
// the run's test certificates), the session a SOAP caller sets up for it, and reply texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/String.h"
#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::SoapTest {

std::string const ServiceNamespace = "http://ostiv.brenvale.com/ostivsvr";
std::string const EnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

struct Reply
{
    int status;
    std::string body;
    // Replaces the server's default Content-Type header when not empty.
    std::vector<std::pair<std::string, std::string>> headers = {};
};

inline std::string Json(std::string const& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A reply's SOAP envelope around the Body's content, as a service writes it (prefixed).
inline std::string Envelope(std::string const& bodyContent)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"" + EnvelopeNamespace +
           "\"><soap:Body>" + bodyContent + "</soap:Body></soap:Envelope>";
}

// An element of the service namespace with the given content.
inline std::string ServiceElement(std::string const& name, std::string const& content)
{
    return "<" + name + " xmlns=\"" + ServiceNamespace + "\">" + content + "</" + name + ">";
}

inline std::string FaultEnvelope(std::string const& code, std::string const& text)
{
    return Envelope("<soap:Fault><faultcode>" + code + "</faultcode><faultstring>" + text +
                    "</faultstring><detail><RuntimeFaultFault xmlns=\"" + ServiceNamespace +
                    "\"><Message>" + text + "</Message><CorrelationID>c-17</CorrelationID>"
                    "</RuntimeFaultFault></detail></soap:Fault>");
}

// The scripted server answering the requests in arrival order and recording each of them.
class SoapStandIn
{
public:
    explicit SoapStandIn(std::vector<Reply> const& replies,
                         Test::TestCertificate const& certificate = Test::TestCertificates::Shared().Server())
        : _directory("soap-ops"), _record(_directory.File("requests")),
          _process(Start(replies, certificate, _directory, _record))
    {
    }

    int Port() const { return _process.Port(); }
    std::string Address() const { return "https://127.0.0.1:" + std::to_string(Port()) + "/ostiv/Collector.asmx"; }
    // The JSON line of request n (from 1).
    std::string Request(size_t n) const { return Test::WaitForLines(_record + "/requests.jsonl", n).at(n - 1); }
    // The bytes of request n's body as they arrived.
    std::string RequestBody(size_t n) const
    {
        Request(n);
        std::string raw = Test::ReadWholeFile(_record + "/request-" + std::to_string(n) + ".bin");
        size_t end = raw.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : raw.substr(end + 4);
    }
    std::string ErrorOutput() const { return _process.ErrorOutput(); }

private:
    static Test::PeerProcess Start(std::vector<Reply> const& replies, Test::TestCertificate const& certificate,
                                   Test::TemporaryDirectory const& directory, std::string const& record)
    {
        std::string script = "[";
        for (Reply const& reply : replies) {
            if (script.size() > 1)
                script += ",";
            script += "{\"status\": " + std::to_string(reply.status) + ", \"body\": " + Json(reply.body);
            if (!reply.headers.empty()) {
                script += ", \"headers\": [";
                for (size_t i = 0; i < reply.headers.size(); ++i)
                    script += (i ? ", [" : "[") + Json(reply.headers[i].first) + ", " +
                              Json(reply.headers[i].second) + "]";
                script += "]";
            }
            script += "}";
        }
        script += "]";
        std::string scriptPath = directory.File("script.json");
        Test::WriteWholeFile(scriptPath, script);
        return Test::PeerProcess::Python("http_server.py",
                                         {"--host", "127.0.0.1", "--cert", certificate.certificatePath, "--key",
                                          certificate.keyPath, "--script", scriptPath, "--record", record});
    }

    Test::TemporaryDirectory _directory;
    std::string _record;
    Test::PeerProcess _process;
};

// A session set up the way the web-service client sets one up for a call: the service's
// header block (which holds the body back until the interim 100 reply) and the server name sent.
inline Shared<Http::Session> ServiceSession(std::string const& address, std::string const& requestName)
{
    Shared<Http::Session> session(new Http::Session(Url(String(address)), StaticState::GetHttp()));
    session->_customHeaders = String("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + ServiceNamespace +
                                     "/OstivPortType/" + requestName +
                                     "\"\r\nExpect: 100-continue\r\nCollectorId: test-collector\r\n");
    session->_disableSni = 0;
    return session;
}

} // namespace Qorva::SoapTest
