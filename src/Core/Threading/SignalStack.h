// SignalStack: an alternate signal stack for the calling thread while the object lives. A crash
// handler installed with SA_ONSTACK then still runs when the thread's own stack is used up (a
// runaway recursion): without it the kernel cannot deliver the signal and kills the process
// before the handler has closed the ssh logins. Every thread the program starts holds one.
#pragma once

#include <csignal>
#include <cstddef>

namespace Qorva {

class SignalStack
{
public:
    // Room for the crash handler's frames and the few of libc's it calls.
    static constexpr size_t Size = 64 * 1024;

    // Maps the stack (with a guard page below it) and installs it for the calling thread. When
    // either fails the thread keeps what it had: a crash there is then handled on its own stack.
    SignalStack();
    // On the thread that made it: the thread's earlier alternate stack is put back before the
    // memory goes, so no handler can run on a stack that is gone.
    ~SignalStack();

    SignalStack(SignalStack const&) = delete;
    SignalStack& operator=(SignalStack const&) = delete;

    bool Installed() const { return _installed; }
    // True when the calling thread has an alternate signal stack (this kind or another).
    static bool ThreadHasOne();

private:
    void* _mapping = nullptr;
    size_t _mappingSize = 0;
    stack_t _previous{};
    bool _installed = false;
};

} // namespace Qorva
