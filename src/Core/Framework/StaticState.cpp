#include "Core/Framework/StaticState.h"

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/format_argument.h"

namespace Qorva {

WeakShared<StaticState> StaticState::_unique;

namespace {

// Guards _unique, which any thread reads on every log call. Never destroyed, so logging from
// static destructors at exit still finds it.
Lock& UniqueLock()
{
    static Lock* lock = new Lock();
    return *lock;
}

} // namespace

StaticState::StaticState(StaticStateConfig const& config)
    : _cLocaleActive(true), _version(".40"), _logger(config._logger), _metaTag(config._metaTag)
{
}

StaticState::~StaticState()
{
    // Socket I/O threads end first, while nothing they might touch is gone yet.
    if (_releaseNetworkServices != nullptr)
        _releaseNetworkServices(*this);
    Logger()->Info("Destroying static state");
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
    return state;
}

Shared<StaticState> StaticState::Instance()
{
    Shared<StaticState> state;
    {
        StackLock guard(UniqueLock());
        if (_unique.block() != nullptr)
            state = _unique.lock();
    }
    if (!state)
        throw RuntimeException("StaticState has not been Initialized. (StaticState::Construct)");
    return state;
}

bool StaticState::Initialized()
{
    StackLock guard(UniqueLock());
    return static_cast<bool>(_unique);
}

uint32_t StaticState::GetNextId()
{
    Shared<StaticState> state = Instance();
    StackLock guard(state->_lock);
    return state->_nextId++;
}

Shared<ITrace>& StaticState::Logger()
{
    Shared<StaticState> state;
    {
        StackLock guard(UniqueLock());
        if (_unique.block() != nullptr)
            state = _unique.lock();
    }
    if (state)
        return state->_logger;
    static Shared<ITrace>* discard = new Shared<ITrace>(new VoidTrace(LogLevelInfo, true));
    return *discard;
}

} // namespace Qorva
