#include "Collecting/Unix/Linux/App/ProgramEntry.h"

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Solaris/Solaris.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/TerminalText.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

namespace {

constexpr int MsgRunning = 15;

} // namespace

int innerMain(int argc, char** argv, int consoleDescriptor)
{
    Strings::Initialize();
    // Before any host target is made: each builds its back-end through the seam.
    RegisterLinuxSysStats();
    RegisterSolaris();
    RegisterHpUx11_3();
    qorva* app = new StopsWorkersFirst<qorva>(consoleDescriptor);
    _qorva = app;
    String version(StaticState::Instance()->_version);
    FixedString(Strings::Table[MsgRunning], FormatArgs(version)).StandardOut();

    // On the two early exits the object is not torn down: it stays reachable through _qorva
    // for the process's end, and nothing of it has started work but the manager's pool.
    if (!app->ParseArgs(argc, argv))
        return qorva::ExitFailed;

    String now;
    DateTime::Now().Display(now);
    XTrace::Info("OSTIV Linux Collector (version {0,s}) {1,s}", FormatArgs(version, now));
    InstallSignalHandlers();

    try {
        int status = app->Run();
        if (app->MachineryFailed())
            EndAfterMachineryFailure(*app);
        // A signal during the hosts' close (the deletion) only asks the user to wait.
        BeginHostClose();
        _qorva = nullptr;
        delete app;
        StopSignalRelay();
        return status;
    } catch (Exception const& error) {
        BeginHostClose();
        // The object stays (its state is unknown), but no login is left open behind the run: a
        // close that ran out of time has its ssh child killed.
        app->CloseTargetsBeforeExit();
        ChildProcessGroups::KillAllForGood();
        // Nor are its hidden files: no destructor of the run removes them now, and the workers
        // still at work make no new ones.
        RunTempFiles::DeleteAllAtExit();
        StopSignalRelay();
        string details = error.Details(true, true, stack_entry::root());
        String text(details.std_str());
        XTrace::Error("Exception {0,s}", FormatArgs(text));
        TerminalText(text).StandardOut();
        return qorva::ExitFailed;
    }
}

} // namespace Qorva
