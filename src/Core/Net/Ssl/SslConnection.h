// SslConnection: a TLS client connection with the face of a plain socket. It owns a TCP front
// end and runs the TLS library over an in-memory BIO pair on the owner's thread.
#pragma once

#include <atomic>
#include <vector>
#include <openssl/ssl.h>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/IClientSocketFrontEnd.h"
#include "Core/Strings/String.h"

namespace Qorva {

class Buffer;
class SslCertificate;
class SslManager;

// Text and code of the event for a rejected server certificate.
inline constexpr char const* InvalidSslCertificateText = "Invalid SSL Certificate";
inline constexpr int InvalidSslCertificateCode = 1000;

class SslConnection : public IClientSocketFrontEnd
{
public:
    // The most plaintext one record carries.
    static constexpr int PieceSize = 16384;
    // Plaintext taken into one write of the TLS library: its records leave as one piece, so a
    // large body costs one queued send and one system call per this many bytes, not per record.
    static constexpr int SendPieceSize = 262144;
    // The library's outbound buffer: one send piece with every record's framing.
    static constexpr int OutboundBufferSize = SendPieceSize + 8192;

    class SslSocket : public ClientTcpSocketFrontEnd
    {
    public:
        explicit SslSocket(SslConnection* connection);
        ~SslSocket() override;

        void OnNewMessage() override;
        void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override;
        void OnSocketError(IString const& text, int code) override;
        void OnConnected() override;

        SslConnection* _connection;
    };

    SslConnection();
    // A subclass calls Close() in its own destructor, so that no I/O-thread notice reaches
    // it while it is being taken apart.
    ~SslConnection() override;

    void Connect(IString const& host, int port) override;
    void SendData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    // Encrypts the caller's bytes now and queues the records: the bytes are not kept, so a
    // large body is sent without a copy of it. False when the connection cannot send.
    bool SendBytes(unsigned char const* bytes, int count);
    void Close() override;
    void SetTimeout(int seconds) override;
    virtual void OnClientCertificateError() = 0;
    virtual void OnSocketConnected();

    // On the owner's thread, after OnNewMessage woke it: every handler runs from here.
    void OnAwakeProcessNewMessages();

    static CanBeNullTransfer<Buffer> LoadKeyFileIntoBuffer(char const* path);

    // Library callbacks routed to this connection.
    int OnVerify(int preverifyOk, X509_STORE_CTX* storeContext);
    int ConnectionClientCertCallback(SSL* ssl, X509** certificate, EVP_PKEY** key);
    bool HandleServerCertStatus(long status);

    bool IsHandshakeComplete() const { return _handshakeComplete; }
    bool WasSessionOffered() const { return _sessionOffered; }
    // The library reports the offered session as taken up.
    bool WasSessionReused() const;
    bool IsClientCertificateRequested() const { return _clientCertificateRequested; }
    SslManager* GetManager() const { return _sslManager.ptr(); }

    Shared<SslManager> _sslManager;
    SSL* _ssl;
    BIO* _internalBio;
    BIO* _networkBio;
    SslSocket _tcpSocket;
    bool _handshakeComplete;
    bool _sessionOffered;
    // Plaintext decrypted and not yet handed on.
    SocketBuffer* _plaintext;
    bool _closed;
    SslCertificate* _clientCertificate;
    bool _clientCertificateRequested;
    // Off by default: a server certificate that fails verification ends the connection.
    // Setting it is logged at Warn with every failure it lets through.
    bool _acceptInvalidCertificate;
    bool _certificateFailed;
    int _noSni;
    // Verify the server against the default trust store instead of the meta tag's chain.
    bool _useDefaultTrustStore;
    // The SHA-256 fingerprint ("AB:CD:...") of the server certificate a failed verification
    // refused; empty otherwise.
    String _refusedFingerprint;
    // Why it was refused (X509_V_ERR_ codes), the library's first; empty when none was refused.
    // The library stops at its first failure: what else is wrong with the certificate itself
    // (its dates, the name it was issued for) is found here and said too.
    std::vector<long> _refusedReasons;

private:
    bool BeginSslHandshake();
    bool ConstructBio();
    bool CheckHandshake();
    // Decrypts what has arrived, hands it on and sends what the library has to send.
    void ProcessInboundData();
    // Decrypts every whole record that has arrived into the plaintext waiting to be handed on.
    void DecryptArrivedRecords();
    // Hands the waiting plaintext on as one piece.
    void HandOnPlaintext();
    void ProcessAnyOutboundData();
    bool RequestHostCheck();
    // The server name the handshake announces: a host name, never an IP literal (RFC 6066).
    void AnnounceServerName();
    void RememberRefusedCertificate(X509* certificate);
    // The library's reason for the refusal, then every other reason the certificate itself gives.
    void RememberRefusalReasons(X509_STORE_CTX* storeContext);
    void AddRefusalReason(long reason);
    void OnEncryptedData(NeverNullTransfer<SocketBuffer> const& buffer);
    void OnTransportError(IString const& text, int code);
    // Reports one failure to the owner; nothing reaches the owner after it.
    void ReportError(IString const& text, int code);
    // After the plaintext before it: the server's close_notify ends the stream as its orderly
    // close does, whether or not it closes the TCP connection too.
    void ReportCloseNotify();

    bool _registeredWithManager;
    bool _errorReported;
    bool _closeNotified;
};

// The library's verification callback; the connection is found through the SSL object.
extern std::atomic<int> g_sslIndex;
extern "C" int openssl_verify_callback(int preverifyOk, X509_STORE_CTX* storeContext);

} // namespace Qorva
