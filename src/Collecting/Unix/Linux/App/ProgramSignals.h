// The collector's signal handling: Ctrl-C, SIGTERM, hang-up, broken pipes and crashes.
//
// The handlers themselves only record a signal: SIGINT, SIGTERM and SIGHUP are written to a pipe
// that a relay thread reads, and the relay calls the application object's reaction outside any
// handler
// (a handler that logged, posted or exited would deadlock on the logger's or allocator's locks,
// or free objects the main thread still uses). A crash is reported with async-signal-safe calls
// only, on an alternate stack.
#pragma once

#include <csignal>

namespace Qorva {

class qorva;

// The one application object while it exists; the relay acts on it. Null before it is made
// and once it is being deleted.
extern qorva* _qorva;

// The handler of SIGINT, SIGTERM, SIGHUP and SIGPIPE: hands SIGINT, SIGTERM and SIGHUP to the
// relay, which treats SIGTERM as Ctrl-C; anything else, a broken pipe included, is ignored.
void SignalHandler(int signal);
// SIGSEGV: message 130 on the console, "Segfault at address 0x..." in the trace, the console's
// settings restored, the ssh children's groups killed, _exit(1).
void OnSegfaultSignal(int signal, siginfo_t* info, void* context);

// First thing in main: a do-nothing SIGPIPE handler, so a write to a closed pipe or socket
// never ends the process. Not SIG_IGN: an ignored signal stays ignored in ssh and in the
// shell's commands, which then misbehave on a closed pipe; a handler is reset by exec.
void InstallBrokenPipeHandler();
// Keeps the descriptor's terminal settings as they are now (at start), for the exits that
// restore them; nothing for a descriptor that is not a terminal.
void SaveConsoleSettings(int descriptor);
// Puts the saved settings back; async-signal-safe.
void RestoreConsoleSettings();

// SIGINT, SIGHUP, SIGPIPE and (once the relay runs) SIGTERM to SignalHandler, SIGTTOU ignored,
// SIGSEGV to OnSegfaultSignal on an alternate stack of the calling (main) thread; starts the
// relay. The crash report goes to the trace file the logger writes at this moment. An exception
// that reaches std::terminate kills the ssh children's groups before the process aborts.
void InstallSignalHandlers();
// Stops the relay and waits for it; signals that arrive afterwards are ignored. Done before the
// application object is deleted.
void StopSignalRelay();

// Ends the process without tearing the run down (after Ctrl-C outside a session, or after a
// worker failed): every ssh child's group still there killed, the console's settings restored,
// the run's hidden files removed (and no new one made), the trace written out, status 1.
[[noreturn]] void ExitWithoutTeardown();

// Thread's failure handler, installed with the signal handlers: see
// qorva::FinishAfterMachineryFailure.
bool OnWorkerFailure();
// The run after a worker failed has written its log: every target closed (bounded), then
// ExitWithoutTeardown - the failed part's objects are never destroyed, as they may wait for
// the thread that is gone.
[[noreturn]] void EndAfterMachineryFailure(qorva& app);

} // namespace Qorva
