// The collector's signal handling: Ctrl-C, SIGTERM, Ctrl-\ (SIGQUIT), hang-up and broken pipes;
// the crashes are CrashHandler's.
//
// The handlers themselves only record a signal: SIGINT, SIGTERM, SIGQUIT and SIGHUP are written to
// a pipe that a relay thread reads, and the relay calls the application object's reaction outside
// any handler (a handler that logged, posted or exited would deadlock on the logger's or
// allocator's locks, or free objects the main thread still uses). Once the hosts are being closed
// for the run's end, the relay no longer reaches the object: Ctrl-C, SIGTERM and SIGQUIT then
// only show the "please wait" notice.
#pragma once

#include <csignal>
#include <cstdint>

namespace Qorva {

class qorva;

// The one application object while it exists; the relay acts on it. Null before it is made
// and once it is being deleted.
extern qorva* _qorva;

// The steady clock in milliseconds: the application object's default clock for the notices'
// spacing.
int64_t SteadyClockMs();

// A wait that a test flag "NAME=N" sets to N whole seconds (0 to 3600), so that a test reaches
// or holds a state soon; `standardMs` without the flag, or (with an Error line) when N is no such
// number.
unsigned TestFlagWaitMs(char const* flag, unsigned standardMs);

// The handler of SIGINT, SIGTERM, SIGQUIT, SIGHUP and SIGPIPE: hands SIGINT, SIGTERM, SIGQUIT and
// SIGHUP to the relay, which treats SIGTERM and SIGQUIT as Ctrl-C, the session's end they begin or
// find waiting bounded (qorva::OnStopSignal); anything else, a broken pipe included, is ignored.
void SignalHandler(int signal);

// First thing in main: a do-nothing SIGPIPE handler, so a write to a closed pipe or socket
// never ends the process. Not SIG_IGN: an ignored signal stays ignored in ssh and in the
// shell's commands, which then misbehave on a closed pipe; a handler is reset by exec.
void InstallBrokenPipeHandler();
// Keeps the descriptor's terminal settings as they are now (at start), for the exits that
// restore them; nothing for a descriptor that is not a terminal.
void SaveConsoleSettings(int descriptor);
// Puts the saved settings back; async-signal-safe.
void RestoreConsoleSettings();

// SIGINT, SIGHUP, SIGPIPE and (once the relay runs) SIGTERM and SIGQUIT to SignalHandler, SIGTTOU
// ignored, the crash signals to the crash handler (InstallCrashHandler); starts the relay. An
// exception that reaches std::terminate kills the ssh children's groups and deletes the run's
// hidden files before the process aborts.
void InstallSignalHandlers();
// The hosts are about to be closed for the run's end (the application object's deletion, or an
// exit that closes them first): from now on the relay leaves the object alone and answers Ctrl-C,
// SIGTERM and SIGQUIT with the "please wait" notice. Waits for a reaction the relay is running;
// when that reaction is the exit after Ctrl-C, never returns (that exit ends the process).
void BeginHostClose();
// Stops the relay and waits for it; signals that arrive afterwards are ignored. Done once the
// hosts are closed, before the process ends.
void StopSignalRelay();

// Ends the process without tearing the run down (after Ctrl-C outside a session, or after a
// worker failed): every ssh child's group still there killed, the console's settings restored,
// the run's hidden files removed (and no new one made), the trace written out, status 1.
[[noreturn]] void ExitWithoutTeardown();

// Thread's failure handler, installed with the signal handlers: see
// qorva::FinishAfterMachineryFailure. Its watchdog kills the ssh groups and deletes the hidden
// files before it writes anything.
bool OnWorkerFailure();
// The run after a worker failed has written its log: every target closed (bounded), then
// ExitWithoutTeardown - the failed part's objects are never destroyed, as they may wait for
// the thread that is gone.
[[noreturn]] void EndAfterMachineryFailure(qorva& app);

} // namespace Qorva
