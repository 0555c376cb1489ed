/*
 * Runs a TLS client over a TCP socket by keeping OpenSSL away from the socket: a BIO pair lies
 * between them. Arriving bytes are written to _networkBio, decrypted by SSL_read into _plaintext
 * and handed to OnReceivedData; SSL_write and the handshake leave their output in the pair, and
 * ProcessAnyOutboundData must then carry it to the socket. The TCP connect starts the handshake,
 * and arriving data drives it on until SSL_connect succeeds. The flags _closed and _errorReported
 * are shared by these paths and end the processing of further input.
 */
#include "Core/Net/Ssl/SslConnection.h"

#include <algorithm>
#include <cerrno>
#include <arpa/inet.h>
#include <string>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Net/Sockets/ReceiveBlocks.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

// The SSL ex-data slot that holds the SslConnection, -1 until a first handshake stores it. The
// verify callback is a plain function and finds its connection through this slot.
std::atomic<int> g_sslIndex{-1};

// Reaches the connection in two steps: the store context carries the SSL, and the SSL carries the
// connection in the slot g_sslIndex. The decision itself is left to OnVerify.
extern "C" int openssl_verify_callback(int preverifyOk, X509_STORE_CTX* storeContext)
{
    // Without its connection the library's own verdict stands.
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(storeContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl == nullptr)
        return preverifyOk;
    int index = g_sslIndex.load();
    auto* connection = index >= 0 ? static_cast<SslConnection*>(SSL_get_ex_data(ssl, index)) : nullptr;
    if (connection == nullptr)
        return preverifyOk;
    return connection->OnVerify(preverifyOk, storeContext);
}

namespace {

void LogNameEntries(X509_NAME* name, char const* format)
{
    if (name == nullptr)
        return;
    int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        ASN1_STRING* data = entry != nullptr ? X509_NAME_ENTRY_get_data(entry) : nullptr;
        if (data == nullptr || ASN1_STRING_length(data) <= 0)
            continue;
        // The conversion allocates utf8 and reports failure with a negative length. The
        // std::string copies the bytes, so the allocation can be released before the value is
        // logged.
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length < 0 || utf8 == nullptr)
            continue;
        String value(std::string(reinterpret_cast<char const*>(utf8), static_cast<size_t>(length)));
        OPENSSL_free(utf8);
        XTrace::Info(format, FormatArgs(value));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The embedded TCP socket

SslConnection::SslSocket::SslSocket(SslConnection* connection) : _connection(connection) {}

SslConnection::SslSocket::~SslSocket()
{
    Close();
}

void SslConnection::SslSocket::OnNewMessage()
{
    _connection->OnNewMessage();
}

// Ownership of the buffer moves on with the call; OnEncryptedData deletes it on each of its paths.
void SslConnection::SslSocket::OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    _connection->OnEncryptedData(buffer);
}

void SslConnection::SslSocket::OnSocketError(IString const& text, int code)
{
    _connection->OnTransportError(text, code);
}

// A connect that completes after Close must not start a handshake. OnSocketConnected runs first,
// while there is TCP alone and no SSL object yet; OnConnected of the connection follows once TLS
// is established.
void SslConnection::SslSocket::OnConnected()
{
    if (_connection->_closed)
        return;
    _connection->OnSocketConnected();
    _connection->BeginSslHandshake();
}

// ---------------------------------------------------------------------------------------
// Connection

SslConnection::SslConnection()
    : _sslManager(StaticState::GetSslManager()), _ssl(nullptr), _internalBio(nullptr), _networkBio(nullptr),
      _tcpSocket(this), _handshakeComplete(false), _sessionOffered(false), _plaintext(nullptr), _closed(false),
      _clientCertificate(nullptr), _clientCertificateRequested(false), _acceptInvalidCertificate(false),
      _certificateFailed(false), _noSni(1), _useDefaultTrustStore(false),
      _registeredWithManager(false),
      _errorReported(false), _closeNotified(false)
{
}

SslConnection::~SslConnection()
{
    // Nothing of the I/O thread may reach this object once it is being taken apart.
    _tcpSocket.Close();
    if (_registeredWithManager && _sslManager)
        _sslManager->UnregisterConnection(NeverNull<SslConnection>(this, __LINE__));
    // SSL_free also frees _internalBio, which SSL_set_bio handed over, so that pointer is just
    // cleared; freeing it here as well would be a double free. _networkBio stays with the
    // connection and needs its own BIO_free.
    SSL_free(_ssl);
    _ssl = nullptr;
    _internalBio = nullptr;
    BIO_free(_networkBio);
    _networkBio = nullptr;
    delete _plaintext;
    _plaintext = nullptr;
}

void SslConnection::Connect(IString const& host, int port)
{
    IClientSocketFrontEnd::Connect(host, port);
    _tcpSocket.Connect(host, port);
}

void SslConnection::SetTimeout(int seconds)
{
    _tcpSocket.SetTimeout(seconds);
}

void SslConnection::OnSocketConnected() {}

void SslConnection::OnAwakeProcessNewMessages()
{
    _tcpSocket.OnAwakeProcessMessages();
}

// A null path and an unreadable file give the same null result, with the buffer already deleted.
// On success the new Buffer passes to the caller.
CanBeNullTransfer<Buffer> SslConnection::LoadKeyFileIntoBuffer(char const* path)
{
    Buffer* contents = new Buffer();
    if (path == nullptr || !File::LoadFileIntoBuffer(NeverNull<Buffer>(contents, __LINE__), StaticString(path), 0)) {
        delete contents;
        return CanBeNullTransfer<Buffer>(nullptr);
    }
    return CanBeNullTransfer<Buffer>(contents);
}

bool SslConnection::WasSessionReused() const
{
    return _ssl != nullptr && SSL_session_reused(_ssl) == 1;
}

// The owner hears of one error at most. The flag is set before the call, so an error raised from
// within OnSocketError is not reported again.
void SslConnection::ReportError(IString const& text, int code)
{
    if (_errorReported)
        return;
    _errorReported = true;
    OnSocketError(text, code);
}

void SslConnection::Close()
{
    if (_closed)
        return;
    // SSL_shutdown just writes the close_notify into the BIO pair, so it has to be carried to the
    // socket before the socket closes. The peer's answer is not awaited. Before the handshake is
    // complete there is no TLS session to end.
    if (_handshakeComplete && _ssl != nullptr) {
        ERR_clear_error();
        SSL_shutdown(_ssl);
        ProcessAnyOutboundData();
    }
    _tcpSocket.Close();
    _closed = true;
}

// Creates the pair: what OpenSSL writes to _internalBio is read from _networkBio, and the reverse.
// OutboundBufferSize bounds the encrypted bytes waiting for the socket; the 0 selects the
// library's default size for the inbound direction. From SSL_set_bio on, _internalBio belongs to
// _ssl.
bool SslConnection::ConstructBio()
{
    if (BIO_new_bio_pair(&_internalBio, OutboundBufferSize, &_networkBio, 0) != 1) {
        XTrace::Error("BIO_new_bio_pair() failed {0,u}", FormatArgs(static_cast<unsigned int>(ERR_get_error())));
        _internalBio = nullptr;
        _networkBio = nullptr;
        return false;
    }
    SSL_set_bio(_ssl, _internalBio, _internalBio);
    return true;
}

namespace {

bool IsIpLiteral(std::string const& host)
{
    in6_addr ipv6{};
    in_addr ipv4{};
    return inet_pton(AF_INET, host.c_str(), &ipv4) == 1 || inet_pton(AF_INET6, host.c_str(), &ipv6) == 1;
}

} // namespace

// Makes the library compare the certificate with the host during verification: an address against
// the certificate's IP entries, a name against its host names. An empty host is refused because
// SSL_set1_host would accept it and switch the name check off. The flag rejects patterns such as
// "www*.example.com", while "*.example.com" still matches.
bool SslConnection::RequestHostCheck()
{
    std::string host(_host.IsNull() ? "" : _host.GetPtr());
    if (IsIpLiteral(host))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(_ssl), host.c_str()) == 1;
    if (host.empty())
        return false;
    SSL_set_hostflags(_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(_ssl, host.c_str()) == 1;
}

// Sends the name when _noSni is 0; the constructor sets it to 1. A failure here is logged and the
// handshake goes on without the name.
void SslConnection::AnnounceServerName()
{
    if (_noSni != 0 || _host.IsNull())
        return;
    // An address names no server among several on one listener, and a server may refuse the
    // handshake that gives one as a name.
    std::string host(_host.GetPtr());
    if (host.empty() || IsIpLiteral(host))
        return;
    if (SSL_set_tlsext_host_name(_ssl, host.c_str()) != 1) {
        XTrace::Error("The TLS server name {0,s} could not be set.", FormatArgs(_host));
        ERR_clear_error();
    }
}

// Everything that shapes the handshake (trust store, client certificate, server name, host check,
// verify callback, cached session) must be set before CheckHandshake makes the first SSL_connect
// call, which writes the opening message.
bool SslConnection::BeginSslHandshake()
{
    SslManager* manager = _sslManager.ptr();
    if (manager == nullptr || manager->GetSslContext() == nullptr)
        return false;
    _ssl = SSL_new(manager->GetSslContext());
    if (_ssl == nullptr) {
        XTrace::Error("SSL_new() failed {0,u}", FormatArgs(static_cast<unsigned int>(ERR_get_error())));
        return false;
    }
    // The verify callback finds this object through the slot, so both the slot and its index are
    // stored before any verification can run.
    SSL_set_ex_data(_ssl, manager->GetExDataIndex(), this);
    g_sslIndex.store(manager->GetExDataIndex());
    manager->RegisterConnection(NeverNull<SslConnection>(this, __LINE__));
    _registeredWithManager = true;

    if (!ConstructBio())
        return false;

    // The store set here replaces the context's for this connection alone. With invalid
    // certificates accepted, the choice of issuers decides nothing and the step is skipped.
    if (_useDefaultTrustStore && !_acceptInvalidCertificate) {
        X509_STORE* store = manager->GetDefaultTrustStore();
        if (store == nullptr || SSL_set1_verify_cert_store(_ssl, store) != 1) {
            // Falling back to the meta tag's chain would trust the wrong issuers.
            ERR_clear_error();
            _certificateFailed = true;
            Close();
            ReportError(StaticString(InvalidSslCertificateText), InvalidSslCertificateCode);
            return false;
        }
    }

    if (_clientCertificate != nullptr) {
        if (SSL_use_certificate(_ssl, _clientCertificate->GetPublicCertificate()) != 1)
            XTrace::Error("Failed to set the X509 certificate with open SSL. Error {0,n}",
                          FormatArgs(static_cast<int>(ERR_get_error())));
        if (SSL_use_PrivateKey(_ssl, _clientCertificate->GetPrivateKey()) != 1)
            XTrace::Error("Failed to set the private key with open SSL. Error {0,n}",
                          FormatArgs(static_cast<int>(ERR_get_error())));
        ERR_clear_error();
    }

    AnnounceServerName();

    if (_acceptInvalidCertificate) {
        XTrace::Warn("Server certificate verification is overridden for {0,s}:{1,n}.", FormatArgs(_host, _port));
    } else if (!RequestHostCheck()) {
        // Without the name check any certificate of the trusted issuers would pass.
        XTrace::Error("Unable to request the host name check for {0,s}.", FormatArgs(_host));
        ERR_clear_error();
        _certificateFailed = true;
        Close();
        ReportError(StaticString(InvalidSslCertificateText), InvalidSslCertificateCode);
        return false;
    }

    // With SSL_VERIFY_PEER, a 0 from the callback ends the client's handshake; that is how a
    // refusal in OnVerify reaches CheckHandshake.
    SSL_set_verify(_ssl, SSL_VERIFY_PEER, openssl_verify_callback);
    SSL_set_connect_state(_ssl);

    // 1 means a cached session was offered, 0 that there was none to offer, and another value is
    // logged as a failure. After an offer, CheckHandshake registers no new session.
    int offered = manager->OfferCachedSession(_ssl, _host, _port);
    if (offered == 1)
        _sessionOffered = true;
    else if (offered != 0)
        XTrace::Error("Setting the previous SSL session failed.  Error={0,n}", FormatArgs(static_cast<int>(ERR_get_error())));

    bool result = CheckHandshake();
    if (result)
        ProcessAnyOutboundData();
    return result;
}

// Advances the handshake by one step and is called again for each batch of arriving bytes until
// SSL_connect returns 1. A true result also covers a handshake still waiting for the peer and
// failures other than those of the certificate, so _handshakeComplete tells whether it is done.
bool SslConnection::CheckHandshake()
{
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // would distort its answer.
    ERR_clear_error();
    int result = SSL_connect(_ssl);
    int error = SSL_get_error(_ssl, result);
    // Sent before the result is judged, so that the handshake's last message, or the alert of a
    // failed one, reaches the peer as well.
    ProcessAnyOutboundData();

    if (result == 1) {
        _handshakeComplete = true;
        if (!_sessionOffered)
            _sslManager->RegisterNewSession(_ssl, _host, _port);
        if (HandleServerCertStatus(SSL_get_verify_result(_ssl))) {
            OnConnected();
            // Application data may have arrived together with the end of the handshake. It already
            // lies in the pair, and no further socket event need follow to get it decrypted.
            ProcessInboundData();
            return true;
        }
        Close();
        ReportError(StaticString(InvalidSslCertificateText), InvalidSslCertificateCode);
        return false;
    }
    if (result < 0 && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE))
        return true;
    // OnVerify set this flag during SSL_connect. It is tested before the general failures so that
    // the owner gets the certificate error and not a bare handshake error.
    if (_certificateFailed) {
        ReportError(StaticString(InvalidSslCertificateText), InvalidSslCertificateCode);
        Close();
        return false;
    }
    // A server that asked for the client certificate this side lacks closes the connection: the
    // transport's error names that cause.
    if (result < 0 && error == SSL_ERROR_SSL && !_clientCertificateRequested) {
        // The peer spoke no TLS this side accepts: that is the cause, not the close that follows.
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        FixedString text("the TLS handshake failed: {0,s}", FormatArgs(String(reason)));
        XTrace::Error(text);
        ReportError(text, 0);
        return true;
    }
    if (result < 0) {
        XTrace::Error("Unknown handshake state: {0,n}", FormatArgs(error));
        return true;
    }
    FixedString text("SSL_connect() failed {0,u}", FormatArgs(static_cast<unsigned int>(ERR_get_error())));
    ReportError(text, 0);
    return true;
}

// Returning 1 lets verification continue, 0 ends the handshake. A refusal is recorded in
// _certificateFailed, the reasons and the fingerprint before the names are logged, so they are
// kept even when there is no current certificate to name.
int SslConnection::OnVerify(int preverifyOk, X509_STORE_CTX* storeContext)
{
    if (preverifyOk)
        return 1;
    if (_acceptInvalidCertificate) {
        int error = X509_STORE_CTX_get_error(storeContext);
        XTrace::Warn("Accepting a server SSL certificate that failed verification ({0,n}) for {1,s}:{2,n}.",
                     FormatArgs(error, _host, _port));
        return 1;
    }
    XTrace::Error("Pre-verification of server SSL certificate failed.");
    _certificateFailed = true;
    RememberRefusalReasons(storeContext);
    RememberRefusedCertificate(X509_STORE_CTX_get0_cert(storeContext));
    X509* certificate = X509_STORE_CTX_get_current_cert(storeContext);
    if (certificate == nullptr) {
        XTrace::Error("Openssl return NULL cert");
        return 0;
    }
    LogNameEntries(X509_get_issuer_name(certificate), "Issuer: {0,s}");
    LogNameEntries(X509_get_subject_name(certificate), "Subject: {0,s}");
    return 0;
}

// Keeps the reasons free of duplicates and of X509_V_OK, in the order found, so the library's own
// reason comes first.
void SslConnection::AddRefusalReason(long reason)
{
    if (reason != X509_V_OK && std::find(_refusedReasons.begin(), _refusedReasons.end(), reason) == _refusedReasons.end())
        _refusedReasons.push_back(reason);
}

// Adds to the library's single error what else is wrong with the server's certificate. For a leaf
// with an unknown issuer, past its end date and made for another host, error 20 at depth 0 becomes
// 21, then 10 (expired) and 62 (host name mismatch) follow: 21, 10, 62.
void SslConnection::RememberRefusalReasons(X509_STORE_CTX* storeContext)
{
    // Verification stops at the first failure: a later one in the same chain follows from it.
    if (!_refusedReasons.empty())
        return;
    long reason = X509_STORE_CTX_get_error(storeContext);
    // The server's own certificate with an issuer neither sent nor trusted: the library's code
    // for a leaf it cannot verify, the form a server that leaves out its intermediate takes.
    if (reason == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY && X509_STORE_CTX_get_error_depth(storeContext) == 0)
        reason = X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
    AddRefusalReason(reason);
    X509* leaf = X509_STORE_CTX_get0_cert(storeContext);
    if (leaf == nullptr)
        return;
    // X509_cmp_current_time is negative for a past time, positive for a future one and 0 for a
    // time it cannot read; a 0 adds no reason in either test.
    if (X509_cmp_current_time(X509_get0_notAfter(leaf)) < 0)
        AddRefusalReason(X509_V_ERR_CERT_HAS_EXPIRED);
    if (X509_cmp_current_time(X509_get0_notBefore(leaf)) > 0)
        AddRefusalReason(X509_V_ERR_CERT_NOT_YET_VALID);
    std::string const host(_host.IsNull() ? "" : _host.GetPtr());
    if (host.empty())
        return;
    // Uses the same split between address and name, and the same wildcard flag, as
    // RequestHostCheck, so that the reason given agrees with the check made in the handshake.
    if (IsIpLiteral(host)) {
        if (X509_check_ip_asc(leaf, host.c_str(), 0) != 1)
            AddRefusalReason(X509_V_ERR_IP_ADDRESS_MISMATCH);
    } else if (X509_check_host(leaf, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) != 1) {
        AddRefusalReason(X509_V_ERR_HOSTNAME_MISMATCH);
    }
}

// Keeps the SHA-256 fingerprint of the first refused certificate; later calls leave it alone. Its
// 32 bytes become 64 hex digits and 31 colons, 95 characters in all.
void SslConnection::RememberRefusedCertificate(X509* certificate)
{
    if (certificate == nullptr || !_refusedFingerprint.empty())
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return;
    static char const hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        // High half first: the byte 0x3F gives 3 and then 15, written "3F".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    _refusedFingerprint = String(text);
}

// Judges the final status after SSL_connect has succeeded. The status can still hold an error that
// OnVerify let pass, so the override for invalid certificates is applied here too.
bool SslConnection::HandleServerCertStatus(long status)
{
    if (status == X509_V_OK)
        return true;
    if (_acceptInvalidCertificate) {
        XTrace::Warn("Accepting server certificate status {0,n} for {1,s}:{2,n}.",
                     FormatArgs(static_cast<int>(status), _host, _port));
        return true;
    }
    XTrace::Error("Invalid server cert status: {0,n}", FormatArgs(static_cast<int>(status)));
    // OnVerify may have recorded nothing: a resumed session, for one, exchanges no certificate and
    // runs no callback. The status then serves as the reason.
    if (_refusedReasons.empty())
        AddRefusalReason(status);
    return false;
}

// Returning 0 supplies no certificate, and the handshake goes on without one. The flag lets
// OnTransportError blame the lacking certificate if the connection then breaks.
int SslConnection::ConnectionClientCertCallback(SSL*, X509**, EVP_PKEY**)
{
    if (_clientCertificate != nullptr)
        XTrace::Error("An SSL certificate was set!");
    _clientCertificateRequested = true;
    return 0;
}

// A break during the handshake, after the server asked for a client certificate, goes to
// OnClientCertificateError in place of ReportError. That path bypasses ReportError's check, so it
// sets _errorReported itself.
void SslConnection::OnTransportError(IString const& text, int code)
{
    if (_errorReported)
        return;
    _peerClosed = _tcpSocket.PeerClosedConnection();
    if (_handshakeComplete || !_clientCertificateRequested) {
        XTrace::Error("Ssl::OnSocketError() {0,s}:{1,n} {2,s}", FormatArgs(_host, _port, text));
        ReportError(text, code);
        return;
    }
    _errorReported = true;
    OnClientCertificateError();
}

void SslConnection::OnEncryptedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    SocketBuffer* data = buffer.ptr();
    if (_ssl == nullptr || _networkBio == nullptr || _errorReported) {
        delete data;
        return;
    }
    // A read of the socket holds many records, more than the pair's buffer takes at once: what
    // it took is decrypted before the rest goes in, and the plaintext of all of them is handed
    // on together, so the owner takes in one piece where it would take a record at a time.
    unsigned char const* bytes = data->_buffer->_data + data->_pos;
    int remaining = data->Unconsumed();
    // Either flag can change within a pass, as a failed handshake step closes the connection or
    // reports an error; the remaining bytes are then dropped.
    while (remaining > 0 && !_closed && !_errorReported) {
        // The pair may take fewer bytes than offered. With the default of 17408 bytes, and each
        // pass emptying the pair, 40000 bytes go in as 17408, 17408 and 5184.
        int written = BIO_write(_networkBio, bytes, remaining);
        if (written <= 0) {
            XTrace::Error("BIO_write() failed with error {0,n}", FormatArgs(static_cast<int>(ERR_get_error())));
            break;
        }
        bytes += written;
        remaining -= written;
        ProcessAnyOutboundData();
        if (_handshakeComplete)
            DecryptArrivedRecords();
        else
            CheckHandshake();
    }
    delete data;
    HandOnPlaintext();
    ProcessAnyOutboundData();
    ReportCloseNotify();
}

// The order matters: HandOnPlaintext discards its block once an error is reported, so the peer's
// close is reported last, after the data that preceded it.
void SslConnection::ProcessInboundData()
{
    DecryptArrivedRecords();
    HandOnPlaintext();
    ProcessAnyOutboundData();
    ReportCloseNotify();
}

void SslConnection::ReportCloseNotify()
{
    if (!_closeNotified || _errorReported || _closed)
        return;
    // Said as the peer's orderly close: a reply that runs to the close is whole, any other is
    // cut, exactly as at its FIN.
    _peerClosed = true;
    ReportError(StaticString(SocketLibrary::GetErrorText(ECONNRESET)), 0);
}

// Fills _plaintext and hands on just the full blocks, so a caller must follow with HandOnPlaintext
// for the rest. A full block is replaced at once, which keeps the room passed to SSL_read above
// zero.
void SslConnection::DecryptArrivedRecords()
{
    while (!_closed && !_errorReported && _ssl != nullptr) {
        // A read's plaintext is shorter than the read, so it fits a block of a read's size; a
        // record begun in an earlier read may overfill it, and the rest goes into the next block.
        if (_plaintext == nullptr)
            _plaintext = new SocketBuffer(NeverNullTransfer<Buffer>(NewReceiveBlock()), 0, 0);
        Buffer& block = *_plaintext->_buffer;
        ERR_clear_error();
        int read = SSL_read(_ssl, block._data + _plaintext->_dataLength, block._size - _plaintext->_dataLength);
        if (read < 1) {
            // The peer's close_notify is merely noted here, because decrypted data may still wait
            // in _plaintext. ReportCloseNotify acts on it later.
            if (SSL_get_error(_ssl, read) == SSL_ERROR_ZERO_RETURN)
                _closeNotified = true;
            return;
        }
        _plaintext->_dataLength += read;
        if (_plaintext->_dataLength == block._size)
            HandOnPlaintext();
    }
}

void SslConnection::HandOnPlaintext()
{
    SocketBuffer* plaintext = _plaintext;
    // Cleared before the owner is called, so that data decrypted from within OnReceivedData starts
    // a block of its own and the block given away is not touched again.
    _plaintext = nullptr;
    if (plaintext == nullptr || plaintext->_dataLength == 0 || _closed || _errorReported) {
        delete plaintext;
        return;
    }
    OnReceivedData(NeverNullTransfer<SocketBuffer>(plaintext));
}

// Empties the pair towards the socket, one buffer of the pending size at a time, until nothing is
// left. Each step that may make OpenSSL write is followed by this call; without it the output
// would stay in the pair.
void SslConnection::ProcessAnyOutboundData()
{
    if (_networkBio == nullptr)
        return;
    for (;;) {
        int pending = static_cast<int>(BIO_ctrl_pending(_networkBio));
        if (pending <= 0)
            return;
        Buffer* bytes = new Buffer(pending);
        int read = BIO_read(_networkBio, bytes->_data, pending);
        if (read != pending)
            XTrace::Info("Warning, BIO claimed {0,n} bytes but returned {1,n}", FormatArgs(pending, read));
        if (read < 0) {
            XTrace::Error("BIO_read() returned {0,n}.  Error: {1,n}", FormatArgs(read, static_cast<int>(ERR_get_error())));
            delete bytes;
            return;
        }
        if (read == 0) {
            delete bytes;
            return;
        }
        _tcpSocket.SendData(NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(bytes), read, 0)));
    }
}

// The buffer is consumed whether or not SendBytes succeeds.
void SslConnection::SendData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    SocketBuffer* data = buffer.ptr();
    SendBytes(data->_buffer->_data + data->_pos, data->Unconsumed());
    delete data;
}

// Sends in pieces of at most SendPieceSize and empties the pair after each, since the pair holds a
// limited amount. A count of 0 writes nothing and returns true.
bool SslConnection::SendBytes(unsigned char const* bytes, int count)
{
    if (!_handshakeComplete) {
        XTrace::Error("SSL Handshake not complete!");
        return false;
    }
    if (_closed || _ssl == nullptr)
        return false;
    int failures = 0;
    int done = 0;
    while (done < count) {
        int piece = count - done < SendPieceSize ? count - done : SendPieceSize;
        ERR_clear_error();
        int written = SSL_write(_ssl, bytes + done, piece);
        if (written > 0) {
            done += written;
            ProcessAnyOutboundData();
            continue;
        }
        int error = SSL_get_error(_ssl, written);
        // A failed write is worth repeating while the pair holds bytes, because draining them
        // makes room; with nothing pending a retry would meet the same state. The count runs over
        // the whole call: eleven failures are retried, the twelfth gives up. Because done has not
        // moved, the retry passes the same bytes and length, as SSL_write requires.
        if (failures > 10 || BIO_ctrl_pending(_networkBio) == 0) {
            FixedString text("SSL_write() failed error={0,n}", FormatArgs(error));
            XTrace::Error(text);
            // The rest cannot be sent: the owner hears of it instead of losing it unnoticed.
            Close();
            ReportError(text, 0);
            return false;
        }
        ++failures;
        ProcessAnyOutboundData();
        ProcessAnyOutboundData();
    }
    return true;
}

} // namespace Qorva
