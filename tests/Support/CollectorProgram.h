// CollectorProgram: the real build/brenvale on a pseudo-terminal, in a temporary working
// directory of its own, with a meta file made from the test certificate set.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/MetaTagFixtures.h"
#include "Support/PtyProcess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class CollectorProgram
{
public:
    static constexpr std::chrono::milliseconds Patience{60000};
    // For a discovery over ssh: every probe is a round trip to the host, and the process
    // inventory costs three commands per process (several hundred when a test beside this one
    // runs its sleepers, on a loaded machine several minutes).
    static constexpr std::chrono::milliseconds RemotePatience{360000};
    // For the end of a run that closes an ssh host: past the program's own wait for a target's
    // close (190 s, after which it ends without it). The close runs the host's clean-up, a few
    // round trips that each start processes there: about a second idle, 5 s at a load average of 60.
    static constexpr std::chrono::milliseconds ClosePatience{240000};

    // The message table's yes/no prompt ending.
    static constexpr const char* YesNo = "(yes/no)";

    CollectorProgram();
    ~CollectorProgram();

    // build/brenvale: the suite's QORVA_PROGRAM definition ($<TARGET_FILE:brenvale>), else
    // QORVA_BUILD_DIR's.
    static std::string ProgramPath();

    // Writes the tag as "meta.xml" in the working directory; "--metafile=meta.xml" names it.
    void WriteMetaFile(MetaTagDocument const& document);
    static MetaTagDocument ValidTag();

    // False (the default): the program runs in a mount namespace of its own whose /sys/block is
    // empty, so this machine shows it no disk and every run sees the same host. True: this
    // machine's disks. Set before starting.
    bool localDisks = false;
    // Non-zero: the program's open-file limit (soft and hard), set in the child before it
    // starts, so that its own attempt to raise the limit fails as under a low "ulimit -n".
    unsigned long openFileLimit = 0;
    // Non-zero: the program may run on only this many of the processors the test may, set in
    // the child before it starts.
    int processors = 0;

    // Starts the program with the arguments; LANG is en_US.UTF-8 unless `environment` names it.
    void Start(std::vector<std::string> const& arguments, std::vector<std::string> const& environment = {});
    // Writes the valid test tag as the meta file and starts with "--metafile=meta.xml" first.
    void StartWithMetaFile(std::vector<std::string> arguments, std::vector<std::string> const& environment = {});
    // A special mode with the test tag (collector id "collector-7", the upload address when
    // given, the package key when asked): "-a" and the arguments after the meta file; the arrays'
    // certificates are checked against the default trust store.
    void StartSpecialMode(std::vector<std::string> const& arguments, std::string const& uploadUrl = "",
                          bool key = false);
    // Types the array's address and login, the password only once the terminal no longer
    // echoes it.
    void LogInToArray(std::string const& address, std::string const& password = "secret");
    bool EchoIsOn();
    // A command line that runs the program with the (shell-safe) arguments in the working
    // directory without a terminal, for RunCommand and SpawnProcess.
    std::vector<std::string> CommandInDirectory(std::string const& arguments) const;

    // Waits until the text is shown after what earlier calls found ("\n" matches the terminal's
    // "\r\n"); returns everything shown from the start up to it.
    std::string Expect(std::string const& text);
    // The same with a patience of its own (a remote discovery, a session's next poll).
    std::string Expect(std::string const& text, std::chrono::milliseconds patience);
    // Waits until the text is shown (true) or the program has ended without showing it (false);
    // either way what the terminal showed stays for Screen(). Throws when the patience runs out.
    bool ExpectUnlessEnded(std::string const& text, std::chrono::milliseconds patience = Patience);
    // Waits for the menu's last line; each "Press any key to continue." shown before it is
    // answered with a blank. The first menu follows the local host's discovery, which reads
    // every process of this machine: as patient as a remote discovery.
    std::string ExpectMenu(std::chrono::milliseconds patience = RemotePatience);
    void Type(std::string const& text);
    // Types the end of input (^D) once the program reads a single key with line mode off, as the
    // menu and "Press any key" do. Typed before, while the terminal is still in line mode, it
    // would reach that read as a NUL byte instead. Throws when the patience runs out.
    void TypeEndOfInputAtAKey(std::chrono::milliseconds patience = Patience);
    // Waits until the terminal's line mode is off (a single key is being read); false when the
    // patience runs out first.
    bool WaitForKeyRead(std::chrono::milliseconds patience = Patience);
    // Types the answer and a line end once the next yes/no prompt is shown.
    void Answer(std::string const& answer);
    void Signal(int signal);
    // The signal to one of the program's threads other than its first, a worker; false when none
    // took it.
    bool SignalAWorker(int signal);
    // The exit status, or -1 - signal when a signal ended it; fails the test when it does not
    // end in time.
    int Status(std::chrono::milliseconds patience = Patience);
    // The terminal's output from the start, with "\r\n" turned back into "\n".
    std::string Screen();

    // The troubleshooting trace (the first one made in the working directory).
    std::string Trace() const;
    // Its last lines, for a failure message.
    std::string TraceTail() const;
    // Its lines without time stamps ("[INFO ] ...").
    std::vector<std::string> TraceTexts() const;
    bool TraceHas(std::string const& text) const;
    // Waits until the trace holds the text `count` times (it is written by the program's logger
    // thread); false when the patience runs out.
    bool WaitForTrace(std::string const& text, int count = 1) const;

    TemporaryDirectory const& Directory() const { return _directory; }
    PtyProcess& Process() { return *_process; }

private:
    void Drain();
    // The program has ended (it is reaped then).
    bool Ended();
    // The command that starts the program with the arguments as `localDisks` asks.
    std::vector<std::string> Launcher(std::vector<std::string> const& arguments) const;

    TemporaryDirectory _directory;
    std::unique_ptr<PtyProcess> _process;
    std::string _shown;
    size_t _seen = 0;
};

} // namespace Qorva::Test
