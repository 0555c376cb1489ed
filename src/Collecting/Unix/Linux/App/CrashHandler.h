// The collector's crash handling: SIGABRT (an assert, the heap checker's abort, abort()), SIGBUS,
// SIGFPE, SIGILL and SIGSEGV, raised on any thread. Nothing of the run's state can be trusted
// then, and another thread may hold any lock: the handler makes async-signal-safe calls only, on
// the alternate stack each thread has (SignalStack), so a stack overflow is handled too.
//
// Its order is what keeps the hosts safe: the ssh children's groups are killed and the run's
// hidden files deleted before anything is written, as a write to a flow-stopped terminal (Ctrl-S)
// or a full pipe could block; the writes themselves wait a bounded time. The process then ends
// as the signal ends it (its default action), so a parent or a service manager sees the crash.
#pragma once

#include <csignal>

namespace Qorva {

// The signals the crash handler takes.
inline constexpr int CrashSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};

// The handler of every crash signal: the ssh groups killed (and any listed later), the hidden
// files deleted, then "Segfault at address 0x..." (or "SIGBUS at address 0x...", the signal's
// name for the others) appended to the trace, message 130 on the console and the console's
// settings restored; then the listed groups killed once more and the signal's default action.
// The address is the fault's; 0 for a signal another process sent.
void OnSegfaultSignal(int signal, siginfo_t* info, void* context);

// Sends the crash report to the trace file the logger writes at this moment, gives the calling
// (main) thread an alternate signal stack for the process's life, and installs the handler for
// every crash signal.
void InstallCrashHandler();

// The ends that cannot wait for anything (a crash, the worker-failure watchdog, an escaping
// exception): every listed ssh group killed, and any listed from now on, and the run's hidden
// files deleted, without a lock. Async-signal-safe.
void EndChildrenAndTempFiles();

} // namespace Qorva
