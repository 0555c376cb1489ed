// StaticState: the one process-wide state (logger, locks, flags, shared services), and StaticStateConfig.
#pragma once

#include <cstdint>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/ITrace.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class OstivMetaTag;
class SocketLibrary;
class SslManager;

struct StaticStateConfig
{
    StaticStateConfig() = default;
    StaticStateConfig(Shared<ITrace> logger, Shared<OstivMetaTag> metaTag, String applicationName, String version,
                      String languageOverride)
        : _logger(logger), _metaTag(metaTag), _applicationName(applicationName), _version(version),
          _languageOverride(languageOverride)
    {
    }

    Shared<ITrace> _logger;
    Shared<OstivMetaTag> _metaTag;
    String _applicationName;
    String _version;
    String _languageOverride;
};

// Created once by the program's entry through Construct and reached everywhere through the
// static accessors. It "exists" while the weak link _unique reports an object.
class StaticState
{
public:
    virtual ~StaticState();

    StaticState(StaticState const&) = delete;
    StaticState& operator=(StaticState const&) = delete;

    // Makes the state (replacing an existing one, with a Warn line), names the calling thread's
    // context "MainContext" and gives it the state.
    static Shared<StaticState> Construct(StaticStateConfig const& config);
    // Throws RuntimeException "StaticState has not been Initialized. (StaticState::Construct)"
    // while no state exists.
    static Shared<StaticState> Instance();
    static bool Initialized();
    // The state's logger; a discarding logger while no state exists.
    static Shared<ITrace>& Logger();
    // The process's one random source, made on first use under _lock (defined beside
    // CryptoRandom). Throws RuntimeException while no state exists.
    static Shared<ICryptoRandom> GetCryptoRandom();
    // The one socket library, made on first use under _lock and kept for the rest of the
    // process (defined beside the socket layer).
    // 1, 2, 3, ... for the whole run, under _lock (sockets, sessions, machines take their ids here).
    static uint32_t GetNextId();
    // The configuration's meta tag, or one made on first use under _lock; a failure to make it
    // passes to the caller and the next call tries again.
    static Shared<OstivMetaTag> GetMetaTag();
    static Shared<SocketLibrary> GetSocketLibrary();
    // The live TLS manager, or a new one trusting the meta tag's server certificates; the state
    // keeps only a weak link (defined beside the TLS manager).
    static Shared<SslManager> GetSslManager();

    // Serialises locale-dependent conversions that still need it.
    Lock _localeLock;
    bool _cLocaleActive;
    const char* const _version;
    // Command-line flags, test flags, disk serial-number table: added by the complete shared state.
    // Where temporary files are made; empty (the working directory) until the application sets it.
    String _tempDirectory;
    Shared<ITrace> _logger;
    // Platform description: added by the complete shared state.
    // Guards the lazy services and the id counter.
    Lock _lock;
    // Id counter, socket library, TLS manager, meta tag, noraw and metafile switches: added by
    // the complete shared state.
    // Empty until GetCryptoRandom first runs.
    Shared<ICryptoRandom> _cryptoRandom;
    uint32_t _nextId = 1;
    Shared<OstivMetaTag> _metaTag;
    Shared<SocketLibrary> _socketLibrary;
    WeakShared<SslManager> _sslManager;
    // Set by the socket layer with the library: stops and joins every socket I/O thread when
    // the state is destroyed, before the other members go.
    void (*_releaseNetworkServices)(StaticState&) = nullptr;

private:
    explicit StaticState(StaticStateConfig const& config);

    static WeakShared<StaticState> _unique;
};

} // namespace Qorva
