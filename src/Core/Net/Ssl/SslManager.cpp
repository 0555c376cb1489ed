/*
 * Keeps one TLS client context for the process, with the trust stores and cached sessions that
 * connections use. StaticState::GetSslManager hands out the live manager or builds one and gives
 * its context the server certificate chain. A client-certificate request arrives with only the SSL
 * object, so it goes through g_sslManager to the manager, which searches its registered
 * connections for the owner. Sessions are stored under host and port and offered again to later
 * connections. One lock covers the connection list, the session cache and the loading of the
 * default trust store.
 */
#include "Core/Net/Ssl/SslManager.h"

#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Net/Ssl/SslCertificateChain.h"
#include "Core/Net/Ssl/SslConnection.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

std::atomic<SslManager*> g_sslManager{nullptr};

// The library passes no user pointer to this callback, so the manager is found through the global.
// Returning 0 lets the handshake go on without a client certificate.
extern "C" int ostiv_client_cert_cb(SSL* ssl, X509** certificate, EVP_PKEY** key)
{
    SslManager* manager = g_sslManager.load();
    if (manager == nullptr)
        return 0;
    return manager->ConnectionClientCertCallback(ssl, certificate, key);
}

Shared<SslManager> StaticState::GetSslManager()
{
    Shared<StaticState> state = Instance();
    // Held through the whole construction, so two first callers cannot each build a manager.
    StackLock lock(state->_lock);
    if (state->_sslManager) {
        Shared<SslManager> live = state->_sslManager.lock();
        if (live)
            return live;
    }
    // The meta tag first: when it cannot be had, no manager is made and the next call tries again.
    Shared<OstivMetaTag> metaTag = GetMetaTag();
    Shared<SslManager> manager(new SslManager());
    manager->SetServerCertStore(metaTag->_serverCertificateChain);
    // The state's reference does not keep the manager alive: it has to be locked to be used, and
    // once the last owner lets go the next call builds a new one.
    state->_sslManager = manager;
    return manager;
}

SslSession::SslSession(SSL_SESSION* session) : _session(session) {}

SslSession::~SslSession()
{
    // Gives back the one reference this object owns; the session lives on while an SSL object
    // still holds its own.
    SSL_SESSION_free(_session);
    _session = nullptr;
}

SslManager::SslManager() : _context(nullptr), _exDataIndex(-1), _defaultTrustStore(nullptr)
{
    g_sslManager.store(this);

    Buffer seed(4096);
    Shared<ICryptoRandom> random = StaticState::GetCryptoRandom();
    // Undrawn bytes add nothing to the library's own seeding; the failed draw has its Error line.
    if (random->FillRandom(NeverNull<Buffer>(&seed, __LINE__), 0, seed._size))
        RAND_seed(seed._data, seed._size);
    // Runs whether or not the draw succeeded, so no seed bytes stay behind in freed memory.
    OPENSSL_cleanse(seed._data, static_cast<size_t>(seed._size));

    OPENSSL_init_ssl(0, nullptr);
    _exDataIndex = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, const_cast<char*>("OSTIV"), nullptr, nullptr, nullptr);

    XTrace::Info("Initializing SSL multi-threading. {0,n} locks.", FormatArgs(1));
    _locks.Add(new Lock());

    XTrace::Info("Creating SSL context.");
    _context = SSL_CTX_new(TLS_client_method());
    XTrace::Info("SSL Contexts constructed.");
    if (_context != nullptr) {
        SSL_CTX_set_client_cert_cb(_context, ostiv_client_cert_cb);
        // A read that meets only a non-application record, such as a session ticket, goes on to
        // the next record instead of returning early.
        SSL_CTX_set_mode(_context, SSL_MODE_AUTO_RETRY);
    }
}

// An SSL object holds its own reference to the context, which can therefore outlive the manager.
// The callback is removed first so that such a context no longer calls back for certificates.
SslManager::~SslManager()
{
    if (_context != nullptr)
        SSL_CTX_set_client_cert_cb(_context, nullptr);
    {
        StackLock lock(_lock);
        _sessions.Clear();
    }
    SSL_CTX_free(_context);
    _context = nullptr;
    X509_STORE_free(_defaultTrustStore);
    _defaultTrustStore = nullptr;
    // A successor made while this one was going away stays registered.
    SslManager* self = this;
    g_sslManager.compare_exchange_strong(self, nullptr);
}

void SslManager::SetServerCertStore(Shared<SslCertificateChain> const& chain)
{
    if (!chain || _context == nullptr)
        return;
    // The context takes its own reference to the store, so the chain keeps and frees its own. With
    // no chain, or one that fails to initialize, the context's existing store stays in place.
    if (chain->InitializeAsStore())
        SSL_CTX_set1_cert_store(_context, chain->_store);
}

X509_STORE* SslManager::GetDefaultTrustStore()
{
    // Held while loading, so concurrent first callers share one store. A failure leaves the member
    // null, and the next call tries again.
    StackLock lock(_lock);
    if (_defaultTrustStore != nullptr)
        return _defaultTrustStore;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr || X509_STORE_set_default_paths(store) != 1) {
        XTrace::Error("Unable to load the default certificate trust store.");
        X509_STORE_free(store);
        ERR_clear_error();
        return nullptr;
    }
    // The default paths may name files that do not exist; that only leaves the store smaller.
    // A file that could not be opened for want of descriptors is another matter: the store
    // would trust nobody for the rest of the run. It is not kept, and the run names the limit.
    int shortage = 0;
    // Reads the thread's error queue until it is empty, which also keeps leftovers from being
    // taken for the failure of a later TLS call.
    for (unsigned long error = ERR_get_error(); error != 0; error = ERR_get_error()) {
        int const reason = ERR_GET_REASON(error);
        // For a system error the reason is the errno value itself: EMFILE is the process's
        // descriptor limit, ENFILE the system's.
        if (ERR_SYSTEM_ERROR(error) && (reason == EMFILE || reason == ENFILE))
            shortage = reason;
    }
    if (shortage != 0) {
        XTrace::Error("Unable to load the default certificate trust store: {0,s}.",
                      FormatArgs(String(DescribeFileError(shortage))));
        X509_STORE_free(store);
        return nullptr;
    }
    _defaultTrustStore = store;
    return _defaultTrustStore;
}

void SslManager::GetSessionKey(FixedString& out, IString const& host, int port)
{
    // Host "array1" and port 443 give the key "array1:443", so services on different ports of one
    // host keep separate sessions.
    out.Format("{0,s}:{1,n}", FormatArgs(host, port));
}

void SslManager::RegisterNewSession(SSL* ssl, IString const& host, int port)
{
    // The get1 form adds a reference, which the SslSession made below takes over and frees.
    SSL_SESSION* session = SSL_get1_session(ssl);
    if (session == nullptr) {
        XTrace::Error("SSL_get_session() returned NULL.");
        return;
    }
    FixedString key;
    GetSessionKey(key, host, port);
    StackLock lock(_lock);
    _sessions.Add(key, NeverNullTransfer<SslSession>(new SslSession(session)));
}

CanBeNull<SslSession> SslManager::CheckForSession(IString const& host, int port)
{
    FixedString key;
    GetSessionKey(key, host, port);
    StackLock lock(_lock);
    return CanBeNull<SslSession>(_sessions.GetItem(key));
}

int SslManager::OfferCachedSession(SSL* ssl, IString const& host, int port)
{
    // CheckForSession takes the same lock again, so Lock must be re-entrant on one thread. Holding
    // it here keeps the cached entry from being replaced before SSL_set_session has taken its own
    // reference.
    StackLock lock(_lock);
    CanBeNull<SslSession> cached = CheckForSession(host, port);
    if (cached.IsNull())
        return 0;
    return SSL_set_session(ssl, cached->_session);
}

int SslManager::GetSessionCount()
{
    StackLock lock(_lock);
    return _sessions.Count();
}

void SslManager::RegisterConnection(NeverNull<SslConnection> connection)
{
    StackLock lock(_lock);
    _connections.Add(connection.ptr());
}

void SslManager::UnregisterConnection(NeverNull<SslConnection> connection)
{
    // The list holds bare pointers, so a connection must be removed before it is destroyed. An
    // unknown connection is ignored.
    StackLock lock(_lock);
    for (int i = 0; i < _connections.Count(); ++i) {
        if (_connections[i] == connection.ptr()) {
            _connections.RemoveAt(i);
            return;
        }
    }
}

int SslManager::ConnectionClientCertCallback(SSL* ssl, X509** certificate, EVP_PKEY** key)
{
    // Stays held while the connection's own callback runs, so another thread cannot unregister
    // that connection until the callback has returned.
    StackLock lock(_lock);
    for (int i = 0; i < _connections.Count(); ++i) {
        SslConnection* connection = _connections[i];
        if (connection->_ssl == ssl)
            return connection->ConnectionClientCertCallback(ssl, certificate, key);
    }
    return 0;
}

void SslManager::TraceErrorString(unsigned long code)
{
    // Zero is what an empty error queue returns, so a caller can pass that result on unchecked.
    if (code == 0)
        return;
    char text[120];
    std::memset(text, 0, sizeof(text));
    // Cuts a longer message to fit and still terminates it.
    ERR_error_string_n(code, text, sizeof(text));
    if (text[0] != 0)
        XTrace::Info(string_span(text));
}

} // namespace Qorva
