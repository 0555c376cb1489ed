/*
 * Keeps one Context per thread in a thread-local slot. GetCurrentContext fills the slot on first
 * use, and the static getters and setters go through it, so each works on the calling thread's own
 * record.
 */
#include "Core/Framework/Context.h"

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

namespace {

// Destroyed with the thread (for the main thread, at exit).
struct ContextSlot
{
    Context* context = nullptr;
    ~ContextSlot()
    {
        // The slot is emptied before the delete, so code run by the destruction cannot get the
        // dying object from it.
        Context* owned = context;
        context = nullptr;
        delete owned;
    }
};

thread_local ContextSlot _currentContext;

} // namespace

Context::Context() : _thread(nullptr) {}

Context::~Context() = default;

Context& Context::GetCurrentContext()
{
    ContextSlot& slot = _currentContext;
    if (slot.context == nullptr) {
        auto* context = new Context();
        // A thread may start just as the program lets the state go: it then runs without one.
        context->_staticState = StaticState::Live();
        slot.context = context;
    }
    return *slot.context;
}

void Context::SetStaticState(Shared<StaticState> const& state)
{
    Context& context = GetCurrentContext();
    // GetStaticState returns a reference to this very field, so a caller may hand it straight
    // back; there is then nothing to assign.
    if (&state != &context._staticState)
        context._staticState = state;
}

Shared<StaticState> const& Context::GetStaticState()
{
    return GetCurrentContext()._staticState;
}

void Context::Name(String const& name)
{
    GetCurrentContext()._name = name;
}

String const& Context::Name()
{
    return GetCurrentContext()._name;
}

void Context::AttachedThread(Thread* thread)
{
    GetCurrentContext()._thread = thread;
}

Thread* Context::AttachedThread()
{
    return GetCurrentContext()._thread;
}

void Context::DeleteCurrentContext()
{
    ContextSlot& slot = _currentContext;
    Context* context = slot.context;
    // References taken earlier from GetCurrentContext, GetStaticState or Name dangle after this.
    slot.context = nullptr;
    delete context;
}

void Context::DumpStack()
{
    XTrace::Error(stack_entry::context_stack_string(true, 1, stack_entry::root()));
}

} // namespace Qorva
