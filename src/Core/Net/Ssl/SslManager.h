// SslManager: the process-wide TLS client context, its trust store, the session cache keyed
// by host and port, and the routing of the library's client-certificate callback.
#pragma once

#include <atomic>
#include <openssl/ssl.h>

#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class FixedString;
class IString;
class SslCertificateChain;
class SslConnection;

class SslSession
{
public:
    explicit SslSession(SSL_SESSION* session);
    virtual ~SslSession();

    SslSession(SslSession const&) = delete;
    SslSession& operator=(SslSession const&) = delete;

    SSL_SESSION* _session;
};

class SslManager
{
public:
    SslManager();
    virtual ~SslManager();

    SslManager(SslManager const&) = delete;
    SslManager& operator=(SslManager const&) = delete;

    void SetServerCertStore(Shared<SslCertificateChain> const& chain);
    // The trust store OpenSSL reads by default (SSL_CERT_FILE, SSL_CERT_DIR, the system's
    // bundle), loaded once on first use; for peers the meta tag does not vouch for (arrays).
    // Null when it cannot be made. Owned by the manager.
    X509_STORE* GetDefaultTrustStore();

    static void GetSessionKey(FixedString& out, IString const& host, int port);
    void RegisterNewSession(SSL* ssl, IString const& host, int port);
    // Borrowed; hold GetLock() while using it, since a later handshake may replace it.
    CanBeNull<SslSession> CheckForSession(IString const& host, int port);
    // Sets the cached session of host:port on the SSL object under the cache lock:
    // 1 when set, 0 when none is cached, the library's failure result otherwise.
    int OfferCachedSession(SSL* ssl, IString const& host, int port);

    void RegisterConnection(NeverNull<SslConnection> connection);
    void UnregisterConnection(NeverNull<SslConnection> connection);
    int ConnectionClientCertCallback(SSL* ssl, X509** certificate, EVP_PKEY** key);

    static void TraceErrorString(unsigned long code);

    SSL_CTX* GetSslContext() const { return _context; }
    int GetExDataIndex() const { return _exDataIndex; }
    Lock& GetLock() { return _lock; }
    int GetSessionCount();

    SSL_CTX* _context;
    BTree<SslSession> _sessions;
    List<Lock> _locks;
    // Guards the connection list, the client-certificate routing and the session cache.
    Lock _lock;
    SimpleList<SslConnection*> _connections;
    int _exDataIndex;
    X509_STORE* _defaultTrustStore;
};

// The live manager, or null; read by the library's client-certificate callback.
extern std::atomic<SslManager*> g_sslManager;

extern "C" int ostiv_client_cert_cb(SSL* ssl, X509** certificate, EVP_PKEY** key);

} // namespace Qorva
