// Context: the per-thread record of the thread's name, its Thread object and the shared process state.
#pragma once

#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/String.h"

namespace Qorva {

class StaticState;
class Thread;

// One per thread, made on first use. All operations act on the calling thread's context.
class Context
{
public:
    virtual ~Context();

    static Context& GetCurrentContext();
    // Replaces the held state unless the very same holder object is passed.
    static void SetStaticState(Shared<StaticState> const& state);
    static Shared<StaticState> const& GetStaticState();
    static void Name(String const& name);
    static String const& Name();
    static void AttachedThread(Thread* thread);
    static Thread* AttachedThread();
    // Deletes this thread's context; the next use makes a new one.
    static void DeleteCurrentContext();
    // Writes the current chain (indent 1, down to the root) to the log at Error.
    static void DumpStack();

private:
    Context();

    Shared<StaticState> _staticState;
    Thread* _thread;
    String _name;
};

} // namespace Qorva
