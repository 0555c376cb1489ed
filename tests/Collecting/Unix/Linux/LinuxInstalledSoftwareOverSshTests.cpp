// The installed-software inventory of this machine read through a remote shell over the loopback
// sshd: the same packages, page size and Oracle count as through the local target, and process
// batches that cross the framed shell.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/StringCat.h"
#include "Support/MachineHost.h"
#include "Support/PausedChildren.h"
#include "Support/SshConsole.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/RunningProcess.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Apps(Machine& machine)
{
    Pairs apps;
    for (App* app : machine._InstalledApps)
        apps.emplace_back(Text(app->_Name), Text(app->_Version));
    return apps;
}

// The last Oracle count stored on the machine (each count adds one), -1 for none.
long LastOracleCount(Machine& machine)
{
    long count = -1;
    for (CustomKeyValue* value : machine._CustomValues)
        if (Text(value->GetName()) == "Oracle-Processes-Count")
            count = std::stol(Text(value->GetValue()));
    return count;
}

// What a poll reads of a host, one command after the other.
std::vector<std::vector<std::string>> Poll(ShellRedirector& target)
{
    std::vector<std::vector<std::string>> replies;
    for (char const* command : {"cat /proc/sys/kernel/pid_max", "uname -r", "getconf PAGESIZE", "echo ${HISTFILE-unset}",
                                "grep -c ^processor /proc/cpuinfo", "true", "head -1 /proc/meminfo | cut -c1-9"})
        replies.push_back(HostLines(target, command));
    return replies;
}

// The discovery is the scripted one (it only has to make the machine); the inventory is the
// Linux back-end's, run over each target.
class LinuxInstalledSoftwareOverSshTest : public UnixHostTest
{
protected:
    LinuxInstalledSoftwareOverSshTest() { script.disks = {{"sda", 1000, 400, 600}}; }
    // The targets go before their console.
    ~LinuxInstalledSoftwareOverSshTest() override { collector.reset(); }

    // The remote inventory has to see this machine's processes.
    static SshServer::Options MachineProcesses()
    {
        SshServer::Options options;
        options.machineProcesses = true;
        return options;
    }

    // True once the discovery completed without an error.
    bool Discover(ShellRedirector& target)
    {
        target.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil(
                   [&] {
                       return collector->Count("OnAutheticationComplete") + collector->Count("OnCommunicationError") > 0;
                   },
                   60s) &&
               collector->Count("OnCommunicationError") == 0;
    }

    // A process on the host for each name that holds `megabytes` resident and waits; each ends
    // with the shell that started it. As root the server's logins see only their own processes,
    // so these are the top ones there by memory, above those held before with less.
    static void Hold(ShellRedirector& target, TemporaryDirectory& folder, std::vector<std::string> const& names,
                     int megabytes)
    {
        std::string const holder = folder.File("holder.py");
        WriteWholeFile(holder,
                       "import ctypes, sys, time\n"
                       "libc = ctypes.CDLL(None)\n"
                       "libc.prctl(1, 9)\n" // PR_SET_PDEATHSIG, SIGKILL
                       "libc.prctl(15, bytes.fromhex(sys.argv[1]), 0, 0, 0)\n" // PR_SET_NAME
                       "block = bytearray(b'x' * (int(sys.argv[3]) << 20))\n"
                       "open(sys.argv[2], 'w').write('ready')\n"
                       "while True:\n"
                       "    time.sleep(3600)\n",
                       0644);
        ::chmod(folder.Path().c_str(), 0755);
        for (std::string const& name : names) {
            static char const digits[] = "0123456789abcdef";
            std::string hex;
            for (unsigned char const c : name) {
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            std::string const ready = folder.File(hex + ".ready");
            // The interactive shell names the job first.
            std::vector<std::string> const started =
                HostLines(target, "python3 " + ShellWord(holder) + " " + hex + " " + ShellWord(ready) + " " +
                                  std::to_string(megabytes) + " </dev/null >/dev/null 2>&1 & until [ -s " +
                                  ShellWord(ready) + " ]; do sleep 0.05; done; echo held");
            ASSERT_FALSE(started.empty());
            ASSERT_EQ(started.back(), "held");
        }
    }

    // The inventory run again lists each name as `stored`, never empty, and its element in the
    // log's form names it so.
    static void ExpectListed(ShellRedirector& target, std::vector<std::string> const& stored)
    {
        Machine& machine = *target.GetMachine(0);
        int const before = machine._RunningProcesses.Count();
        LinuxSysStats remote{NeverNull<UnixTarget>(&target)};
        ASSERT_TRUE(remote.GetInstalledApps());
        std::vector<std::string> listed;
        for (int i = before; i < machine._RunningProcesses.Count(); ++i) {
            EXPECT_FALSE(Text(machine._RunningProcesses[i]->_Name).empty());
            listed.push_back(Text(machine._RunningProcesses[i]->_Name));
        }
        for (std::string const& name : stored) {
            SCOPED_TRACE(name);
            auto const found = std::find(listed.begin(), listed.end(), name);
            ASSERT_NE(found, listed.end()) << ::testing::PrintToString(listed);
            StringCat element;
            machine._RunningProcesses[before + static_cast<int>(found - listed.begin())]->WriteToXml(element);
            EXPECT_EQ(Text(element).rfind("<process name=\"" + name + "\" ", 0), 0u) << Text(element);
        }
    }

    SshConsole console;
};

TEST_F(LinuxInstalledSoftwareOverSshTest, TheSameInventoryAsLocallyWithBatchesAcrossTheFramedShell)
{
    PausedChildren children;
    // Counted by the Oracle step (ps -ef shows it by this name).
    children.Spawn("sleep", {"ora_pmon_qorvassh", "600"});

    auto* localHost = new LocalMachineHost(NeverNull<TargetManager>(collector.get()));
    collector->AddTarget(NeverNullTransfer<Target>(localHost));
    LinuxSysStats local{NeverNull<UnixTarget>(localHost)};
    ASSERT_TRUE(local.GetInstalledApps());

    // More than one batch of 500 ids whatever else runs or ends meanwhile: this test's own sleepers
    // alone fill one batch and start the next.
    children.StartSleepers(510);
    // Names that span lines, hold the script's markers or bytes that are not UTF-8: each is read
    // whole and leaves the sections after it in step.
    for (char const* name : {"a\nDONE\nPROCSTAT", "\n", "x\nPROCIO\n", "DONE", "\xff\xfe\n after"})
        children.Start([name] { ::prctl(PR_SET_NAME, name, 0, 0, 0); });
    // One that is not UTF-8 among the top ones by memory (where this machine's others allow).
    children.Start([] {
        ::prctl(PR_SET_NAME, "\xff\xfe\x80\xc3", 0, 0, 0);
        PausedChildren::HoldResident(32u << 20);
    });
    // The pmon stand-in among this machine's processes.
    SshServer server(MachineProcesses());
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    Machine& remoteMachine = *target.GetMachine(0).ptr();
    LinuxSysStats remote{NeverNull<UnixTarget>(&target)};
    state.Trace().Clear();
    ASSERT_TRUE(remote.GetInstalledApps());
    std::vector<std::string> const remoteLog = Log();
    long const localBefore = LastOracleCount(localHost->TheMachine());
    local.GetOracleProcessesCount();
    Machine& localMachine = localHost->TheMachine();
    ASSERT_FALSE(Apps(localMachine).empty());
    EXPECT_EQ(Apps(localMachine), Apps(remoteMachine));
    EXPECT_EQ(remote.pageSize, local.pageSize);
    EXPECT_EQ(remote.pageSize, static_cast<decltype(remote.pageSize)>(sysconf(_SC_PAGESIZE)));

    // Other tests' Oracle stand-ins may come and go meanwhile: the counts agree once the local
    // ones before and after the remote one do.
    long remoteCount = LastOracleCount(remoteMachine);
    EXPECT_GE(remoteCount, 1);
    bool agreed = localBefore == remoteCount && LastOracleCount(localMachine) == remoteCount;
    for (int attempt = 0; attempt < 30 && !agreed; ++attempt) {
        std::this_thread::sleep_for(1s);
        local.GetOracleProcessesCount();
        long const before = LastOracleCount(localMachine);
        remote.GetOracleProcessesCount();
        remoteCount = LastOracleCount(remoteMachine);
        local.GetOracleProcessesCount();
        agreed = before == remoteCount && LastOracleCount(localMachine) == remoteCount;
    }
    EXPECT_TRUE(agreed) << "remote " << remoteCount << ", local " << LastOracleCount(localMachine);

    int batches = 0;
    for (std::string const& line : remoteLog) {
        if (std::sscanf(line.c_str(), "[INFO ] Stage 2: Reading performance stats for %d batch(es)...", &batches) == 1)
            break;
    }
    EXPECT_GE(batches, 2);
    // Every section of every batch arrived whole: the only lines that do not read are those of
    // processes that ended between the listing and their batch.
    for (std::string const& line : remoteLog)
        if (line.find("Unexpected format") != std::string::npos) {
            EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
        }
    EXPECT_GT(remoteMachine._RunningProcesses.Count(), 0);
    EXPECT_LE(remoteMachine._RunningProcesses.Count(), 20);
    int cpuSum = 0;
    for (RunningProcess* process : remoteMachine._RunningProcesses) {
        EXPECT_FALSE(Text(process->_Name).empty());
        cpuSum += process->_CpuPercentage;
    }
    EXPECT_LE(cpuSum, 100);

    // A batch of the largest ids a host can have (pid_max 4,194,304) is a longer line than a
    // terminal takes whole in its line mode.
    std::string ids;
    for (int i = 0; i < 500; ++i)
        ids += std::to_string(4194304 - i) + (i == 499 ? "" : " ");
    std::string const batch = "for p in " + ids +
                              "; do if [ -r /proc/$p/stat ]; then echo PROCSTAT; cat /proc/$p/stat; fi; echo DONE; "
                              "done | grep -c DONE";
    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
    ASSERT_EQ(command->Script(String(batch.c_str()), 300, readresponse_default), 0);
    String answer;
    ASSERT_TRUE(command->GetNextLine(answer));
    EXPECT_EQ(Text(answer), "500") << batch.size();
}

// Processes that hold the most memory on a host, named with bytes that are not UTF-8 and with a
// line feed: the inventory over ssh keeps them with their names escaped, never empty, in the
// machine's list and in the log's form.
TEST_F(LinuxInstalledSoftwareOverSshTest, ProcessesNamedWithBytesThatAreNotTextKeepReadableNames)
{
    TemporaryDirectory folder("unreadable-names");
    SshServer server;
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    ASSERT_NO_FATAL_FAILURE(Hold(target, folder, {"\xff\xfe\x80\xc3", "line\nfeed"}, 32));
    ExpectListed(target, {"\\xFF\\xFE\\x80\\xC3", "line\\x0Afeed"});
}

// Names that were once stored as one text - an escape typed out and the byte it names, a name
// with the XML specials and the same without them - are listed apart. Each pair holds more
// memory than the pairs before it, so it is among the top processes when the inventory runs.
TEST_F(LinuxInstalledSoftwareOverSshTest, ProcessesWhoseNamesOnceReadAlikeAreStoredApart)
{
    TemporaryDirectory folder("alike-names");
    SshServer server;
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    struct Pair
    {
        std::vector<std::string> names;
        std::vector<std::string> stored;
    } const pairs[] = {
        {{"\\xFF", "\xff"}, {"\\x5CxFF", "\\xFF"}},
        {{"a\\x01b", std::string("a\x01") + "b"}, {"a\\x5Cx01b", "a\\x01b"}},
        {{"</qorvadata>", "/qorvadata"}, {"\\x3C/qorvadata\\x3E", "/qorvadata"}},
    };
    int megabytes = 16;
    for (Pair const& pair : pairs) {
        SCOPED_TRACE(pair.stored.front());
        ASSERT_NO_FATAL_FAILURE(Hold(target, folder, pair.names, megabytes));
        ExpectListed(target, pair.stored);
        megabytes += 8;
    }
}

// Any user of a host can name a process with the words the framing once used; the process
// inventory prints them among its output.
TEST_F(LinuxInstalledSoftwareOverSshTest, ProcessesNamedWithTheMarkersLeaveTheInventoryAndLaterPollsWhole)
{
    SshServer server(MachineProcesses());
    ShellRedirector& target = console.AddTarget(*collector, server.SshCommandText());
    ASSERT_TRUE(Discover(target)) << server.Log();
    LinuxSysStats remote{NeverNull<UnixTarget>(&target)};
    // The Error lines of an inventory without them: what this machine lacks (rpm, a GPU).
    auto errors = [this] {
        std::vector<std::string> lines;
        for (std::string const& line : Log())
            if (line.find("[ERROR]") != std::string::npos && line.find("Unexpected format") == std::string::npos)
                lines.push_back(line);
        return lines;
    };
    state.Trace().Clear();
    ASSERT_TRUE(remote.GetInstalledApps());
    std::vector<std::string> const errorsWithoutThem = errors();
    std::vector<std::vector<std::string>> const withoutThem = Poll(target);
    ASSERT_EQ(withoutThem.front().size(), 1u);

    struct Arrangement
    {
        char const* name;
        std::vector<char const*> processes;
    } const arrangements[] = {
        {"the end marker alone", {"</qorvadata>"}},
        {"the begin marker alone", {"<qorvadata>"}},
        {"both", {"<qorvadata>", "</qorvadata>"}},
        {"the begin after the end with others between", {"</qorvadata>", "between-one", "between-two", "<qorvadata>"}},
    };
    for (Arrangement const& arrangement : arrangements) {
        SCOPED_TRACE(arrangement.name);
        PausedChildren children;
        std::string ids;
        for (char const* name : arrangement.processes)
            ids += " " + std::to_string(children.Start([name] { ::prctl(PR_SET_NAME, name, 0, 0, 0); }));
        state.Trace().Clear();
        ASSERT_TRUE(remote.GetInstalledApps());
        // Only processes that ended between the listing and their batch may not read.
        for (std::string const& line : Log())
            if (line.find("Unexpected format") != std::string::npos) {
                EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
            }
        EXPECT_EQ(errors(), errorsWithoutThem);
        EXPECT_GT(target.GetMachine(0)->_RunningProcesses.Count(), 0);
        // The names arrive whole, in order, as the host prints them.
        std::vector<std::string> expected(arrangement.processes.begin(), arrangement.processes.end());
        EXPECT_EQ(HostLines(target, "for p in" + ids + "; do cat /proc/$p/comm; done"), expected);
        EXPECT_EQ(Poll(target), withoutThem);
        EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
        EXPECT_FALSE(target.IsConnectionLost());
    }
}

} // namespace
} // namespace Qorva::Test
