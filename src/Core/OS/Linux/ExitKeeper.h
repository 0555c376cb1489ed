// ExitKeeper: a small process forked at the very start of the program that outlives it by its
// clean-up alone. The program tells it, one record a message, every ssh child's process group it
// lists and unlists (ChildProcessGroups) and every temporary file (RunTempFiles); when its end of
// the channel reads end of file - the program died, whatever the cause, SIGKILL and the OOM
// killer included, where no handler of the program's own runs - it kills the groups and deletes
// the files still listed, then ends. A normal exit leaves it nothing to do and reaps it.
//
// The keeper leads a session of its own (a Ctrl-C or a hang-up of the program's terminal, or a
// kill of the program's process group, does not reach it) and ignores the signals a terminal or
// a service manager sends first; it ends on end of file only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace Qorva {

class ExitKeeper
{
public:
    // Its name (/proc/PID/comm) and its whole command line (/proc/PID/cmdline, ps -o args): not
    // the program's, so a kill by the program's command line (pkill -f) ends the program alone.
    static constexpr char const* ProcessName = "brenvale-keeper";

    // Forks the keeper. Called first thing in main, before any thread exists: the keeper goes on
    // in the copy of the process as it was then. True once it runs (also when it already did);
    // false with errno set when it could not be started, and the process then has no keeper.
    // A started keeper is told and reaped by the normal exit (std::exit, the return from main).
    static bool Start();
    // The keeper's id; 0 when none runs.
    static pid_t Pid();
    // The normal end: the keeper is told the program is ending, does what is left and is
    // reaped; what is listed afterwards is no longer told. Safe when no keeper runs.
    static void Stop();

    // From now on a thread watches the channel: once it breaks - the keeper ended, or a record
    // was refused (the keeper, whose lists no longer match the program's, is then killed before
    // it could act on them) - the keeper is reaped and `onLost` is called once on that thread
    // with the cause ("errno N" of the refusal, "signal N" or "exit status N" of the keeper; a
    // record that met the keeper's end closed names the keeper's own end, its true cause). It
    // is not called for the normal end (Stop). No restart: a new keeper would be forked from a
    // process with threads, where the child may do little but exec. False, with errno, when the
    // thread could not be started; nothing when no keeper runs.
    static bool Watch(void (*onLost)(char const* cause));

    // The records, each one message on the channel (whole or not at all). Async-signal-safe,
    // any thread; nothing when no keeper runs or it is gone (no SIGPIPE). Called by
    // ChildProcessGroups and RunTempFiles: a group is unlisted before its child is reaped, so
    // its id never names another process while it is listed.
    static void ListGroup(pid_t group);
    static void UnlistGroup(pid_t group);
    // A path of any shape (at most PATH_MAX bytes; a longer one could not be deleted either).
    static void ListFile(std::string_view path);
    static void UnlistFile(std::string_view path);
    // The run's numbered temporary files (NumberedTempPath): the stem once, before any number.
    static void NameStem(std::string_view stem);
    static void ListNumberedFile(uint64_t number);
    static void UnlistNumberedFile(uint64_t number);
};

} // namespace Qorva
