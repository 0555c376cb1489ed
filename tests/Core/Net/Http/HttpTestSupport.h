// A shared state trusting the run's test CA with one HTTP engine, and the scripted HTTP server
// that records every request byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva::HttpTest {

// http_server.py with a script; plain, or TLS with the test server certificate.
class HttpPeer
{
public:
    struct Options
    {
        bool tls = false;
        // The server's certificate when not the test server's own.
        Test::TestCertificate const* certificate = nullptr;
        std::vector<std::string> extra;
    };

    explicit HttpPeer(std::string const& script);
    HttpPeer(std::string const& script, Options const& options);

    int Port() const { return _process->Port(); }
    // "http://127.0.0.1:PORT" (or https) followed by the path.
    std::string Address(std::string const& path) const;
    // The first `count` request records (waits for them).
    std::vector<std::string> Requests(size_t count) const;
    std::string RequestBytes(int number) const;
    std::string Field(size_t request, char const* key) const;
    std::string ErrorOutput() const { return _process->ErrorOutput(); }

private:
    Test::TemporaryDirectory _scratch{"http"};
    bool _tls;
    std::unique_ptr<Test::PeerProcess> _process;
};

class HttpFixture : public ::testing::Test
{
protected:
    HttpFixture();
    ~HttpFixture() override;

    Shared<Http::Session> Session(std::string const& address);
    bool Logged(std::string const& part) const { return _state->Logged(part); }
    void ClearLog() { _state->Trace().Clear(); }
    Shared<OstivMetaTag> const& MetaTag() const { return _state->MetaTag(); }

    std::unique_ptr<NetTest::NetState> _state;
    Shared<Http> _engine;
};

// The result's text payload ("<none>" when there is none).
std::string Payload(Http::WebResult const& result);
// Every byte of a chain result.
std::string ChainBytes(Http::WebResult const& result);
using Qorva::Test::Text;

} // namespace Qorva::HttpTest
