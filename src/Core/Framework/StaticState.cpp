#include "Core/Framework/StaticState.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Encoding/Convert.h"
#include "Core/Framework/CommandLine.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

WeakShared<StaticState> StaticState::_unique;

namespace {

// Static destructors may log after _unique itself was destroyed at exit. This sentinel is
// defined after _unique, so it is destroyed first and from then on the state counts as absent.
std::atomic<bool> g_uniqueDestroyed{false};

struct UniqueLinkSentinel
{
    ~UniqueLinkSentinel() { g_uniqueDestroyed.store(true); }
};

UniqueLinkSentinel g_uniqueSentinel;

// Guards _unique, which any thread reads on every log call. Never destroyed, so logging from
// static destructors at exit still finds it.
Lock& UniqueLock()
{
    static Lock* lock = new Lock();
    return *lock;
}

// Never destroyed either: it is what a late logger call reaches.
Shared<ITrace>& VoidLogger()
{
    static Shared<ITrace>* discard = new Shared<ITrace>(new VoidTrace(LogLevelInfo, true));
    return *discard;
}

// The text before the first "=", or the whole text when it has none or starts with one.
std::string_view FlagName(std::string_view text)
{
    size_t equals = text.find('=');
    return equals == std::string_view::npos || equals == 0 ? text : text.substr(0, equals);
}

// "A" and "A=1" are named A; "AB=1" is not.
String CollectorText(StaticStateConfig const& config)
{
    static StaticString const defaultVersion(".40");
    IString const& version = config._version.empty() ? static_cast<IString const&>(defaultVersion) : config._version;
    FixedString text("{0,s} v{1,s}", FormatArgs(config._applicationName, version));
    return String(text);
}

bool IsFlagNamed(std::string_view flag, std::string_view name)
{
    if (flag.size() == name.size())
        return flag == name;
    return flag.size() > name.size() && flag.substr(0, name.size()) == name && flag[name.size()] == '=';
}

} // namespace

StaticState::StaticState(StaticStateConfig const& config)
    : _cLocaleActive(true), _version(".40"), _pollTrace(false), _soapTrace(false), _clusterTrace(false),
      _anonymous(false), _testTarget(false), _sample(0), _logger(config._logger),
      _collectorText(CollectorText(config)), _nextId(1),
      _metaTag(config._metaTag), _noRaw(false)
{
    ReadSwitches();
}

void StaticState::ReadSwitches()
{
    std::vector<std::string> args = CommandLineParams();
    auto present = [&args](char const* name) { return ContainsArg(args, name, false); };

    _metaFile = String(GetArgValue(args, "metafile", false));
    _pollTrace = present("polltrace");
    _soapTrace = present("soaptrace");
    _clusterTrace = present("clustertrace");
    _anonymous = present("anon");
    _testTarget = present("testtarget");
    _noRaw = present("noraw");

    if (ITrace* logger = _logger.ptr()) {
        logger->MinLogLevel(string_span(GetArgValue(args, "MinLogLevel", false)));
        if (present("ConsoleLog"))
            logger->ChainLogger(Shared<ITrace>(new ConsoleTrace(LogLevelDebug, true)));
        if (present("DebugLog"))
            logger->ChainLogger(Shared<ITrace>(new DebugTrace(LogLevelDebug, true)));
    }

    _sample = Convert::GetInt32(String(GetArgValue(args, "sample", false)));
    for (std::string const& flag : GetArgValues(args, "settest", false))
        StoreTestFlag(String(flag));
}

StaticState::~StaticState()
{
    // Socket I/O threads end first, while nothing they might touch is gone yet.
    if (_releaseNetworkServices != nullptr)
        _releaseNetworkServices(*this);
    Logger()->Info("Destroying static state");
    if (g_uniqueDestroyed.load())
        return;
    StackLock guard(UniqueLock());
    // A newer state may already have taken the link; only our own (now empty) link is released.
    ref_counted_base* block = _unique.block();
    if (block != nullptr && (block->get_void_ptr() == nullptr || block->get_void_ptr() == this))
        _unique.reset();
}

Shared<StaticState> StaticState::Construct(StaticStateConfig const& config)
{
    if (Initialized())
        Logger()->Warn("Overwritting current static state");
    Shared<StaticState> state(new StaticState(config));
    {
        StackLock guard(UniqueLock());
        _unique = state;
    }
    Logger()->Info("{0,s} version {1,s}", format_arguments(config._applicationName, config._version));
    Context::Name(String("MainContext"));
    Context::SetStaticState(state);
    if (config._languageOverride.empty())
        Strings::Initialize();
    else
        Strings::Override(config._languageOverride);
    return state;
}

Shared<StaticState> StaticState::Live()
{
    if (g_uniqueDestroyed.load())
        return Shared<StaticState>();
    StackLock guard(UniqueLock());
    if (_unique.block() == nullptr)
        return Shared<StaticState>();
    return _unique.lock();
}

Shared<StaticState> StaticState::Instance()
{
    Shared<StaticState> state = Live();
    if (!state)
        throw RuntimeException("StaticState has not been Initialized. (StaticState::Construct)");
    return state;
}

bool StaticState::Initialized()
{
    if (g_uniqueDestroyed.load())
        return false;
    StackLock guard(UniqueLock());
    return static_cast<bool>(_unique);
}

Shared<ITrace>& StaticState::Logger()
{
    // An emptied logger holder (the logger destroyed before the state) must not be handed out:
    // its -> would throw, and the exception's own log line would come straight back here.
    Shared<StaticState> state = Live();
    if (state && state->_logger.valid())
        return state->_logger;
    return VoidLogger();
}

PlatformInfo const& StaticState::Platform()
{
    Shared<StaticState> state = Live();
    if (state) {
        std::call_once(state->_platformMade,
                       [&state] { state->_platform = std::make_unique<PlatformInfo>(state->_collectorText); });
        return *state->_platform;
    }
    static PlatformInfo const* none = new PlatformInfo(String("-"));
    return *none;
}

uint32_t StaticState::GetNextId()
{
    Shared<StaticState> state = Instance();
    StackLock guard(state->_lock);
    return state->_nextId++;
}

bool StaticState::GetNoRaw()
{
    return Instance()->_noRaw;
}

void StaticState::SetNoRawOn()
{
    Instance()->_noRaw = true;
}

void StaticState::SetTestFlag(IString const& text)
{
    Shared<StaticState> state = Instance();
    XTrace::Info("Setting test flag: {0,s}", FormatArgs(text));
    state->StoreTestFlag(text);
}

void StaticState::StoreTestFlag(IString const& text)
{
    std::string_view name = FlagName(string_span(text).std_view());
    for (int i = 0; i < _testFlags.Count(); ++i)
        if (IsFlagNamed(string_span(_testFlags[i]).std_view(), name)) {
            _testFlags[i] = String(text);
            return;
        }
    _testFlags.Add(String(text));
}

String const& StaticState::GetTestFlag(IString const& name)
{
    static String const* none = new String();
    Shared<StaticState> state = Instance();
    std::string_view wanted = FlagName(string_span(name).std_view());
    for (int i = 0; i < state->_testFlags.Count(); ++i)
        if (IsFlagNamed(string_span(state->_testFlags[i]).std_view(), wanted))
            return state->_testFlags[i];
    return *none;
}

bool StaticState::IsTestFlagSet(IString const& name)
{
    return !GetTestFlag(name).IsNull();
}

String StaticState::GetTestFlagValue(IString const& name)
{
    String const& flag = GetTestFlag(name);
    size_t nameLength = FlagName(string_span(name).std_view()).size();
    if (flag.IsNull() || static_cast<size_t>(flag.GetLength()) <= nameLength)
        return String("");
    return String(std::string(flag.GetPtr() + nameLength + 1, static_cast<size_t>(flag.GetLength()) - nameLength - 1));
}

} // namespace Qorva
