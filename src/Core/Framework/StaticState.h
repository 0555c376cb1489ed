// StaticState: the one process-wide state (logger, switches, test flags, ids, shared services), and StaticStateConfig.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Core/Containers/SimpleList.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/DiskSerialNumberTable.h"
#include "Core/Framework/ITrace.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/OS/PlatformInfo.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class Http;
class IString;
class OstivMetaTag;
class ReplyClock;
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
    // Empty in the program (the tag is loaded on first use); tests hand in a tag they filled.
    Shared<OstivMetaTag> _metaTag;
    String _applicationName;
    String _version;
    // A two-letter table code; null or empty chooses the table from LANG.
    String _languageOverride;
};

// Created once by the program's entry through Construct and reached everywhere through the
// static accessors. It "exists" while the weak link _unique reports an object.
//
// Ending the run: release the program's holder and the main thread's
// (Context::SetStaticState(Shared<StaticState>())), then the program's logger holder. Worker
// threads hold the state, and so its logger, through their own contexts until they end. Never
// reset_value the logger's holder: that deletes the logger under any thread still logging.
// Logging or throwing once the logger or the state is gone (from a late thread or a static
// destructor) writes nothing and cannot fail.
class StaticState
{
public:
    virtual ~StaticState();

    StaticState(StaticState const&) = delete;
    StaticState& operator=(StaticState const&) = delete;

    // Makes the state (replacing an existing one, with a Warn line), names the calling thread's
    // context "MainContext", gives it the state and chooses the message table.
    static Shared<StaticState> Construct(StaticStateConfig const& config);
    // Throws RuntimeException "StaticState has not been Initialized. (StaticState::Construct)"
    // while no state exists.
    static Shared<StaticState> Instance();
    static bool Initialized();
    // The state behind _unique, or empty; also empty once _unique itself is gone at exit. One
    // look: Initialized() followed by Instance() races a state released meanwhile on another
    // thread, whose last holder may let go between the two.
    static Shared<StaticState> Live();
    // The state's logger; a discarding logger while no state exists or the state holds none.
    static Shared<ITrace>& Logger();
    // The state's platform description; before the state exists, one made from the text "-".
    static PlatformInfo const& Platform();
    // The process's one random source, made on first use under _lock (defined beside
    // CryptoRandom). Throws RuntimeException while no state exists.
    static Shared<ICryptoRandom> GetCryptoRandom();
    // 1, 2, 3, ... for the whole run, under _lock (sockets, sessions, machines take their ids here).
    static uint32_t GetNextId();
    // The configuration's meta tag, or one made on first use under _lock by _makeMetaTag from
    // the metafile switch's file or the embedded block; a failure to make it passes to the
    // caller and the next call tries again (defined beside the meta tag).
    static Shared<OstivMetaTag> GetMetaTag();
    // The one socket library, made on first use under _lock and kept for the rest of the
    // process (defined beside the socket layer).
    static Shared<SocketLibrary> GetSocketLibrary();
    // The live TLS manager, or a new one trusting the meta tag's server certificates; the state
    // keeps only a weak link (defined beside the TLS manager).
    static Shared<SslManager> GetSslManager();
    // A new HTTP engine with its own thread on every call; nothing is kept and no lock is taken
    // (defined beside the engine).
    static Shared<Http> GetHttp();

    static bool GetNoRaw();
    static void SetNoRawOn();

    // A flag is a name alone or "name=value"; setting a name that exists replaces its text.
    static void SetTestFlag(IString const& text);
    // The flag named by the text before the first "=" of `name`, or a null String.
    static String const& GetTestFlag(IString const& name);
    static bool IsTestFlagSet(IString const& name);
    // The text after "name=", or an empty String.
    static String GetTestFlagValue(IString const& name);

    // Serialises locale-dependent conversions that still need it.
    Lock _localeLock;
    bool _cLocaleActive;
    const char* const _version;
    // Presence of the switches polltrace, soaptrace, clustertrace, anon and testtarget.
    bool _pollTrace;
    bool _soapTrace;
    bool _clusterTrace;
    bool _anonymous;
    bool _testTarget;
    int32_t _sample;
    // Where temporary files are made; empty (the working directory) until the application sets it.
    String _tempDirectory;
    SimpleList<String> _testFlags;
    DiskSerialNumberTable _diskSerialNumbers;
    Shared<ITrace> _logger;
    // Describes the collector as its application name, " v" and its version (".40" when the
    // configuration gives none). Made at its first use: describing the machine runs two local
    // commands, which a process that never asks (a probe, a bench) need not wait for.
    String _collectorText;
    std::once_flag _platformMade;
    std::unique_ptr<PlatformInfo> _platform;
    // Guards the lazy services and the id counter.
    Lock _lock;
    uint32_t _nextId;
    Shared<SocketLibrary> _socketLibrary;
    WeakShared<SslManager> _sslManager;
    Shared<OstivMetaTag> _metaTag;
    // Empty until GetCryptoRandom first runs.
    Shared<ICryptoRandom> _cryptoRandom;
    bool _noRaw;
    // The value of the metafile switch, whole; empty loads the embedded meta tag. The program
    // sets it from its own --metafile= option before the tag is first made.
    String _metaFile;
    // Set by the program (and by tests that load tags) to the output-file layer's factory:
    // makes the process's meta tag from the metafile switch's path, or from the embedded block
    // when it is empty. Unset, GetMetaTag fails as a build without an embedded tag does.
    Shared<OstivMetaTag> (*_makeMetaTag)(IString const& metaFile) = nullptr;
    // Set by the socket layer with the library: stops and joins every socket I/O thread when
    // the state is destroyed, before the other members go.
    void (*_releaseNetworkServices)(StaticState&) = nullptr;
    // The clock HTTP sessions made from now on measure their replies' deadlines by; null: the
    // monotonic clock. Tests set one they own to give a trickling server up without waiting.
    ReplyClock const* _replyClock = nullptr;

private:
    explicit StaticState(StaticStateConfig const& config);

    void ReadSwitches();
    // The storing rule of SetTestFlag, without its log line.
    void StoreTestFlag(IString const& text);

    static WeakShared<StaticState> _unique;
};

} // namespace Qorva
