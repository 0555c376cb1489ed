/*
 * Runs a scripted HTTP server as a separate process and gives tests access to what it received.
 * The script goes to a scratch file before the process starts, and the server writes its records
 * to a directory beside it. Readers wait until enough requests are recorded. The fixture supplies
 * the network state and the engine that its sessions share.
 */
#include "HttpTestSupport.h"

#include "Core/Framework/StaticState.h"
#include "Core/Strings/String.h"
#include "Support/TestCertificates.h"

namespace Qorva::HttpTest {

HttpPeer::HttpPeer(std::string const& script) : HttpPeer(script, Options{}) {}

HttpPeer::HttpPeer(std::string const& script, Options const& options) : _tls(options.tls)
{
    std::string scriptPath = _scratch.File("script.json");
    Test::WriteWholeFile(scriptPath, script);
    std::vector<std::string> args = {"--script", scriptPath, "--record", _scratch.File("record")};
    if (options.tls) {
        Test::TestCertificate const& certificate =
            options.certificate != nullptr ? *options.certificate : Test::TestCertificates::Shared().Server();
        args.insert(args.end(), {"--cert", certificate.certificatePath, "--key", certificate.keyPath});
    }
    args.insert(args.end(), options.extra.begin(), options.extra.end());
    _process = std::make_unique<Test::PeerProcess>(Test::PeerProcess::Python("http_server.py", args));
}

std::string HttpPeer::Address(std::string const& path) const
{
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<std::string> HttpPeer::Requests(size_t count) const
{
    return Test::WaitForLines(_scratch.File("record") + "/requests.jsonl", count);
}

std::string HttpPeer::RequestBytes(int number) const
{
    // The returned lines are not needed; the call waits until the request is recorded, so the file
    // read next should be there.
    Requests(static_cast<size_t>(number));
    return Test::ReadWholeFile(_scratch.File("record") + "/request-" + std::to_string(number) + ".bin");
}

std::string HttpPeer::Field(size_t request, char const* key) const
{
    // Requests count from 1, so 0 is not a valid argument.
    return Test::JsonField(Requests(request)[request - 1], key);
}

HttpFixture::HttpFixture() : _state(std::make_unique<NetTest::NetState>()), _engine(StaticState::GetHttp()) {}

HttpFixture::~HttpFixture()
{
    // The engine is released while the state it came from still exists.
    _engine.reset();
    _state.reset();
}

Shared<Http::Session> HttpFixture::Session(std::string const& address)
{
    return Shared<Http::Session>(new Http::Session(Url(String(address)), _engine));
}

std::string Payload(Http::WebResult const& result)
{
    if (result._payload.IsNull())
        return "<none>";
    return Text(*result._payload);
}

std::string ChainBytes(Http::WebResult const& result)
{
    std::string bytes;
    // A piece may be partly consumed, so reading starts at its position and takes only what
    // remains.
    for (SocketBuffer* piece : result._payloadChain._list)
        bytes.append(reinterpret_cast<char const*>(piece->_buffer->_data) + piece->_pos,
                     static_cast<size_t>(piece->Unconsumed()));
    return bytes;
}

} // namespace Qorva::HttpTest
