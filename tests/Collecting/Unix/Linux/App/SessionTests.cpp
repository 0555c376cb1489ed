// The collection session in-process: polls of a test target through the hand-ticked poll clock,
// the real log writer in a temporary folder, the session clock moved by the test, and the final
// log read back by the outside reader.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>

#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Collecting/Unix/Linux/App/SessionRules.h"
#include "Core/Framework/StaticState.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/Threading/Thread.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "SessionRig.h"
#include "Support/DescriptorShortage.h"
#include "Support/ForkedVerdict.h"
#include "Support/OstivServiceStandIn.h"
#include "Support/PLogReader.h"
#include "Support/TickingReplyClock.h"
#include "Support/TestFiles.h"
#include "Support/UnusedPort.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva::Test {
namespace {

std::vector<std::string> FolderNames(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

bool Exists(std::string const& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// The entry lines of the reader's summary that belong to the device.
std::vector<std::string> DiskEntries(LogSummary const& summary, Device const& disk)
{
    std::vector<std::string> found;
    std::string const key = "<entry dev=\"" + std::to_string(disk.GetId()) + "\"";
    for (std::string const& line : summary.All("entry"))
        if (line.rfind(key, 0) == 0)
            found.push_back(line);
    return found;
}

// A tmpfs of the size over a new folder while the object lives; unmounted also when the test
// fails. Needs root (as the suites run): a failed mount throws.
class ScopedTmpfs
{
public:
    explicit ScopedTmpfs(int megabytes) : _folder("session-tmpfs")
    {
        std::string const options = "size=" + std::to_string(megabytes) + "m,mode=0700";
        if (::mount("tmpfs", _folder.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            throw std::runtime_error("mounting a tmpfs needs root: " + std::string(std::strerror(errno)));
    }
    ~ScopedTmpfs() { ::umount2(_folder.Path().c_str(), MNT_DETACH); }

    void MakeReadOnly() const
    {
        if (::mount(nullptr, Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            throw std::runtime_error("remounting the tmpfs read-only: " + std::string(std::strerror(errno)));
    }

    std::string const& Path() const { return _folder.Path(); }

    // Writes until the file system is full.
    void Fill() const
    {
        int fd = ::open((Path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::string const block(65536, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    TemporaryDirectory _folder;
};

class SessionTest : public ::testing::Test
{
protected:
    SessionRig& Make(SessionRig::Options const& options = {})
    {
        // One rig at a time: each holds the shared state and the console.
        rig.reset();
        rig = std::make_unique<SessionRig>(options);
        return *rig;
    }

    // The console of a failed test is shown, not lost in its file.
    void TearDown() override
    {
        if (rig && HasFailure()) {
            rig->console->Restore();
            std::cout << "--- console ---\n" << rig->Screen() << "\n---\n";
        }
    }

    // Ctrl-C as the signal relay delivers it while polling.
    void CtrlC(SessionRig& session)
    {
        session.app->OnSignalInt();
        ASSERT_TRUE(session.PumpToExit());
    }

    std::unique_ptr<SessionRig> rig;
};

TEST_F(SessionTest, PollsBecomeEntriesAndTablesAndCtrlCWritesTheLog)
{
    SessionRig& session = Make();
    session.Start();
    ASSERT_EQ(session.app->_state.load(), qorva::AppPolling);
    session.Poll();
    session.Poll();
    CtrlC(session);

    std::string const screen = session.Screen();
    EXPECT_EQ(Occurrences(screen, "\n\nBeginning the session.  You should see output from the performance polls every "
                                  "two minutes.\n"),
              1);
    EXPECT_EQ(Occurrences(screen, "\nhost1\nFree Memory 2048000.0 KB\nCPU: 12.5 %\n\nDisk           ReadIOPS     "
                                  "WriteIOPS    ReadLatency  WriteLatency\nsda               100.0        50.0         "
                                  "1.5         2.5\nsdb               100.0        50.0         1.5         2.5\n"),
              2)
        << screen;
    EXPECT_NE(screen.find(".  23 hours and 58 minutes remaining...\n"), std::string::npos);
    EXPECT_NE(screen.find(".  23 hours and 56 minutes remaining...\n"), std::string::npos);
    std::string const log = session.OutputFile("linux.qorva");
    EXPECT_NE(screen.find(log + " generated.\n"), std::string::npos);
    EXPECT_EQ(screen.find("Monitor session is now complete"), std::string::npos);
    EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
    EXPECT_TRUE(session.app->_userClosed.load());

    // Each poll counted on its objects: the writer leaves out what has no samples.
    EXPECT_EQ(session.machine->_MachineRecords, 2);
    EXPECT_EQ(session.machine->_Records, 4);
    EXPECT_EQ(session.networkInterface->_Records, 2);
    for (Device* disk : session.disks) {
        EXPECT_EQ(disk->_records, 2);
        EXPECT_EQ(disk->_scrubs, 0u);
    }

    LogSummary const summary = ReadLog(log);
    EXPECT_EQ(summary.Get("format"), "plain");
    EXPECT_EQ(summary.All("machine"), std::vector<std::string>{"host1"});
    EXPECT_EQ(summary.All("device"), (std::vector<std::string>{"sda", "sdb"}));
    EXPECT_EQ(summary.All("interface"), std::vector<std::string>{"eth0"});
    EXPECT_EQ(summary.All("entry").size(), 8u);
    EXPECT_EQ(DiskEntries(summary, *session.disks[1]).size(), 2u);
    // The session's temporary files are gone.
    EXPECT_TRUE(FolderNames(session.directory.File("temp")).empty());
}

// An anxious user presses Ctrl-C again and again: the presses before and after the finish began
// only bring one notice, and the run ends as the first press alone would.
TEST_F(SessionTest, RepeatedCtrlCDuringTheFinishLosesNothing)
{
    SessionRig& session = Make();
    session.Start();
    session.Poll();
    session.Poll();
    session.app->OnSignalInt();
    session.app->OnSignalInt();
    ASSERT_TRUE(session.PumpUntil([&] { return session.app->_state.load() == qorva::AppFinished; }));
    session.app->OnSignalInt();
    ASSERT_TRUE(session.PumpToExit());

    std::string const screen = session.Screen();
    EXPECT_EQ(Occurrences(screen, "The data file is being written, please wait.\n"), 1) << screen;
    EXPECT_NE(screen.find(session.OutputFile("linux.qorva") + " generated.\n"), std::string::npos) << screen;
    EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
    EXPECT_FALSE(session.Logged("FinishUp() invoked more than once."));
    EXPECT_EQ(ReadLog(session.OutputFile("linux.qorva")).All("entry").size(), 8u);
    EXPECT_TRUE(FolderNames(session.directory.File("temp")).empty());
}

// Stopped within the first poll period, before any disk has a sample: the machine and interface
// samples written name their machine, so the log holds it and counts it.
TEST_F(SessionTest, AStopBeforeAnyDiskSampleKeepsTheMachineItsEntriesName)
{
    SessionRig& session = Make({.disks = 0});
    session.Start();
    session.Poll();
    CtrlC(session);
    LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
    EXPECT_EQ(summary.All("machine"), std::vector<std::string>{"host1"});
    EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
    EXPECT_NE(summary.Get("tag").find(" machineCount=\"1\" deviceCount=\"0\" entryCount=\"2\" "), std::string::npos)
        << summary.Get("tag");
}

// Names a host's root chose - terminal escapes, bytes that are not UTF-8, a control byte among
// letters, characters off the name list - are shown as \xNN in the poll headers and the disk
// table and written so in the log: nothing acts on the terminal, none is lost, none reads as another name.
TEST_F(SessionTest, NamesWithControlBytesAreShownAndLoggedEscaped)
{
    SessionRig& session = Make();
    session.machine->ChangeMachineName(String("h\x1b]0;pwned\x07-\x1b[2J-"));
    session.disks[0]->_Name.Copy(String("sd\xff\xfe\x1b[2J"));
    session.networkInterface->_Name.Copy(String("eth\x17id>W;#"));
    session.Start();
    session.Poll();
    session.Poll();
    CtrlC(session);

    std::string const screen = session.Screen();
    EXPECT_EQ(Occurrences(screen, "\nh\\x1B\\x5D0;pwned\\x07-\\x1B\\x5B2J-\n"), 2) << screen;
    EXPECT_EQ(Occurrences(screen, "\nsd\\xFF\\xFE\\x1B\\x5B2J "), 2) << screen;
    for (char const c : screen) {
        unsigned char const byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
    }
    LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
    EXPECT_EQ(summary.All("machine"), std::vector<std::string>{"h\\x1B\\x5D0;pwned\\x07-\\x1B\\x5B2J-"});
    EXPECT_EQ(summary.All("device"), (std::vector<std::string>{"sd\\xFF\\xFE\\x1B\\x5B2J", "sdb"}));
    EXPECT_EQ(summary.All("interface"), std::vector<std::string>{"eth\\x17id\\x3EW;#"});
}

// Disk values no device can reach are stored as zeros, side by side; a value at the limit is kept.
TEST_F(SessionTest, ImplausibleDiskValuesAreStoredAsZeros)
{
    struct Case
    {
        char const* name;
        DiskSample sample;
        // The console row after the device name, and whether the sample counts as scrubbed.
        char const* row;
        bool scrubbed;
        // The entry's values from ri on.
        char const* entry;
    };
    DiskSample const plain;
    DiskSample highReadIops = plain;
    highReadIops.readIops = 12000000.0;
    DiskSample atLimit = plain;
    atLimit.readIops = 10000000.0;
    atLimit.writeIops = 10000000.0;
    atLimit.readBlocks = 20971520.0;
    atLimit.queueDepth = 10000000.0;
    DiskSample highWriteBlocks = plain;
    highWriteBlocks.writeBlocks = 20971520.5;
    DiskSample highQueue = plain;
    highQueue.queueDepth = 10000001.0;
    DiskSample notANumber = plain;
    notANumber.queueDepth = std::nan("");
    std::vector<Case> const cases = {
        {"read IOPS past the limit", highReadIops, "         0.0        50.0         0.0         2.5", true,
         "ri=\"0.0\" wi=\"50.0\" rbps=\"0.0\" wbps=\"400.0\" rz=\"0.0\" wz=\"8.0\" rl=\"0.0\" wl=\"2.5\" qd=\"1.0\""},
        {"every value at its limit", atLimit, "  10000000.0  10000000.0         1.5         2.5", false,
         "ri=\"10000000.0\" wi=\"10000000.0\" rbps=\"20971520.0\" wbps=\"400.0\" rz=\"8.0\" wz=\"8.0\" rl=\"1.5\" "
         "wl=\"2.5\" qd=\"10000000.0\""},
        {"write blocks past the limit", highWriteBlocks, "       100.0         0.0         1.5         0.0", true,
         "ri=\"100.0\" wi=\"0.0\" rbps=\"800.0\" wbps=\"0.0\" rz=\"8.0\" wz=\"0.0\" rl=\"1.5\" wl=\"0.0\" qd=\"1.0\""},
        {"queue depth past the limit", highQueue, "       100.0        50.0         1.5         2.5", true,
         "ri=\"100.0\" wi=\"50.0\" rbps=\"800.0\" wbps=\"400.0\" rz=\"8.0\" wz=\"8.0\" rl=\"1.5\" wl=\"2.5\" "
         "qd=\"0.0\""},
        {"queue depth not a number", notANumber, "       100.0        50.0         1.5         2.5", true,
         "ri=\"100.0\" wi=\"50.0\" rbps=\"800.0\" wbps=\"400.0\" rz=\"8.0\" wz=\"8.0\" rl=\"1.5\" wl=\"2.5\" "
         "qd=\"0.0\""},
    };
    SessionRig::Options options;
    options.disks = static_cast<int>(cases.size());
    SessionRig& session = Make(options);
    std::vector<DiskSample> samples;
    for (Case const& c : cases)
        samples.push_back(c.sample);
    session.SetSamples(samples);
    session.Start();
    session.Poll();
    session.Poll();
    CtrlC(session);

    std::string const screen = session.Screen();
    LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
    for (size_t i = 0; i < cases.size(); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.name);
        Device const& disk = *session.disks[i];
        std::string const name = disk._Name.GetPtr();
        EXPECT_EQ(Occurrences(screen, name + std::string(11 - name.size(), ' ') + c.row + "\n"), 2) << screen;
        EXPECT_EQ(disk._scrubs, c.scrubbed ? 2u : 0u);
        EXPECT_EQ(disk._records, 2);
        std::vector<std::string> const entries = DiskEntries(summary, disk);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_NE(entries[0].find(c.entry), std::string::npos) << entries[0];
    }
    EXPECT_TRUE(session.Logged("avgQueueDepth is not a finite number; 0 is written."));
}

// A machine's or an interface's value that is not a finite number is 0 on the console, in the
// log and in the service's records, with one Warning line per value and poll.
TEST_F(SessionTest, NonFiniteMachineAndInterfaceValuesAreWrittenAsZeros)
{
    OstivServiceStandIn service;
    SessionRig& session = Make();
    session.app->_webServiceAddress = String(service.Address());
    session.app->InitWebService();
    HostSample sample;
    sample.cpu = std::nan("");
    sample.maxCpu = std::numeric_limits<double>::infinity();
    sample.sentKBsec = -std::numeric_limits<double>::infinity();
    sample.receivedKBsec = std::nan("");
    session.SetHostSample(sample);
    session.Start();
    session.Poll();
    session.Poll();
    CtrlC(session);

    EXPECT_EQ(Occurrences(session.Screen(), "\nhost1\nFree Memory 2048000.0 KB\nCPU: 0.0 %\n"), 2) << session.Screen();
    ASSERT_TRUE(session.Logged("0 is written."));
    std::vector<std::string> const trace = session.state.Trace().Lines();
    for (char const* line : {"Machine host1: cpu is not a finite number; 0 is written.",
                             "Machine host1: maxCpu is not a finite number; 0 is written.",
                             "Interface eth0: sentKBsec is not a finite number; 0 is written.",
                             "Interface eth0: receivedKBsec is not a finite number; 0 is written."}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [&](std::string const& logged) { return logged.find(line) != std::string::npos; }),
                  2);
    }
    LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
    int machineEntries = 0, interfaceEntries = 0;
    for (std::string const& entry : summary.All("entry")) {
        if (entry.rfind("<macentry ", 0) == 0) {
            ++machineEntries;
            EXPECT_NE(entry.find(" cpu=\"0.0\" max=\"0.0\""), std::string::npos) << entry;
        } else if (entry.rfind("<netentry ", 0) == 0) {
            ++interfaceEntries;
            EXPECT_NE(entry.find(" rx=\"0.0\" tx=\"0.0\""), std::string::npos) << entry;
        }
    }
    EXPECT_EQ(machineEntries, 2);
    EXPECT_EQ(interfaceEntries, 2);
    for (std::string const& request : service.AllRequests()) {
        EXPECT_EQ(request.find("nan"), std::string::npos) << request;
        EXPECT_EQ(request.find("inf"), std::string::npos) << request;
    }
}

// A machine sample with a figure whose read failed is neither in the log nor sent to the
// service (neither can say "not measured"); the console says which figure was not read and that
// the others read with it are not kept, or, for a poll without any figure, says so in one line
// rather than show a table of nothing. The next poll's sample is whole again.
TEST_F(SessionTest, AMachineSampleWithAnUnreadFigureIsLeftOutAndShownAsNotRead)
{
    struct Case
    {
        char const* name;
        std::vector<MachineFigure> notRead;
        char const* shown;
        int disks = 2;
    } const cases[] = {
        // A figure read in a sample left out is not kept either: the table says so.
        {"free memory", {MachineFigure::FreeMemory},
         "\nhost1\nFree Memory not read\nCPU: not kept (a figure of this sample could not be read)\n\n"},
        {"cpu", {MachineFigure::Cpu}, "\nhost1\nFree Memory not kept\nCPU: not read\n\n"},
        {"page faults", {MachineFigure::PageFaults},
         "\nhost1\nFree Memory not kept\nCPU: not kept (a figure of this sample could not be read)\n\n"},
        {"all", {MachineFigure::Cpu, MachineFigure::FreeMemory, MachineFigure::PageFaults},
         "\nhost1\nFree Memory not read\nCPU: not read\n\n"},
        {"all, on a host without disks", {MachineFigure::Cpu, MachineFigure::FreeMemory, MachineFigure::PageFaults},
         "\nThe poll of server host1 read no figure of its machine or disks (the trace names the cause).\n", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OstivServiceStandIn service;
        SessionRig& session = Make({.disks = c.disks});
        session.app->_webServiceAddress = String(service.Address());
        session.app->InitWebService();
        HostSample unread;
        unread.notRead = c.notRead;
        session.SetHostSample(unread);
        session.Start();
        session.Poll();
        session.SetHostSample(HostSample());
        session.Poll();
        CtrlC(session);
        // This case's failures show beside its console, not inside it.
        session.console->Restore();

        // Only the whole sample of the second poll shows its figures.
        std::string const whole = "\nhost1\nFree Memory 2048000.0 KB\nCPU: 12.5 %\n\n";
        std::string const screen = session.Screen();
        EXPECT_EQ(Occurrences(screen, c.shown), 1) << screen;
        EXPECT_EQ(Occurrences(screen, whole), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "\nhost1\n"), c.disks > 0 ? 2 : 1) << screen;
        EXPECT_TRUE(session.Logged("The sample of machine host1 is left out: not all of its figures could be read."));
        EXPECT_EQ(session.machine->_MachineRecords, 1);
        LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
        std::vector<std::string> machineEntries;
        for (std::string const& entry : summary.All("entry"))
            if (entry.rfind("<macentry ", 0) == 0)
                machineEntries.push_back(entry);
        ASSERT_EQ(machineEntries.size(), 1u);
        EXPECT_NE(machineEntries[0].find(" freeMem=\"2048000.0\" cpu=\"12.5\""), std::string::npos)
            << machineEntries[0];
        int records = 0;
        for (size_t i = 1; i <= service.AllRequests().size(); ++i)
            records += Occurrences(service.Body(i), " mac=\"");
        EXPECT_EQ(records, 1);
    }
}

// A poll that lost figures after the program ran short of descriptors (its open-file limit
// lowered under it) is said when it first happens, naming the limit, and the end of the session
// says how many polls lost samples and ends the run incomplete. A shortage that cost no figure,
// or figures missing for another cause, change nothing.
TEST_F(SessionTest, PollsThatLostSamplesForWantOfDescriptorsAreSaidAndTheRunEndsIncomplete)
{
    struct Case
    {
        char const* name;
        bool shortage;
        bool figuresMissing;
        int lost;
    } const cases[] = {
        {"figures missing after a shortage", true, true, 2},
        {"a shortage that cost no figure", true, false, 0},
        {"figures missing for another cause", false, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig& session = Make();
        session.Start();
        session.Poll();
        HostSample unread;
        if (c.figuresMissing)
            unread.notRead = {MachineFigure::Cpu, MachineFigure::FreeMemory};
        session.SetHostSample(unread);
        // Polls 2 and 3 meet the cause.
        for (int poll = 2; poll <= 3; ++poll) {
            if (c.shortage)
                NoteFileError(EMFILE);
            session.Poll();
        }
        session.SetHostSample(HostSample());
        session.Poll();
        CtrlC(session);
        session.console->Restore();

        std::string const screen = session.Screen();
        std::string const limit = OpenFileLimitText();
        std::string const first = "Samples of this poll were lost: the program ran short of open files. The open-file "
                                  "limit (ulimit -n) is " +
                                  limit + ".\n";
        std::string const end = std::to_string(c.lost) +
                                " of the session's 4 polls lost samples because the program ran short of open files: "
                                "the open-file limit (ulimit -n) is " +
                                limit + ". Raise it and run again.\n";
        EXPECT_EQ(Occurrences(screen, first), c.lost > 0 ? 1 : 0) << screen;
        EXPECT_EQ(Occurrences(screen, end), c.lost > 0 ? 1 : 0) << screen;
        EXPECT_EQ(screen.find("ran short of open files") != std::string::npos, c.lost > 0) << screen;
        // The polls taken are in the log either way.
        EXPECT_NE(screen.find("linux.qorva generated.\n"), std::string::npos) << screen;
        EXPECT_EQ(session.app->_exitCode, c.lost > 0 ? qorva::ExitIncomplete : qorva::ExitDone);
    }
}

// The end names the open-file limit that cost the samples, the lowest in force when a poll lost
// figures, and says so when another is in force by then (the limit raised again, or lowered
// further).
TEST_F(SessionTest, TheEndNamesTheLimitThatCostTheSamples)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Limits no descriptor of the test reaches: a lowered limit makes no open fail by itself.
    rlim_t const now = saved.rlim_cur;
    ASSERT_GT(now, 400u);
    rlim_t const lower = now - 200;
    rlim_t const higher = now - 100;
    struct Case
    {
        char const* name;
        // The limit in force at each of polls 2 and 3, whose figures are lost to a shortage.
        rlim_t atPoll2;
        rlim_t atPoll3;
        std::string said;
    } const cases[] = {
        {"raised again after the loss", lower, lower,
         "the open-file limit (ulimit -n) was " + std::to_string(lower) + " when samples were lost; it is " +
             std::to_string(now) + " now.\n"},
        {"the lower of two limits that lost samples", higher, lower,
         "the open-file limit (ulimit -n) was " + std::to_string(lower) + " when samples were lost; it is " +
             std::to_string(now) + " now.\n"},
        {"the same limit still in force", now, now,
         "the open-file limit (ulimit -n) is " + std::to_string(now) + ". Raise it and run again.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig& session = Make();
        session.Start();
        session.Poll();
        HostSample unread;
        unread.notRead = {MachineFigure::Cpu, MachineFigure::FreeMemory};
        session.SetHostSample(unread);
        for (rlim_t const limit : {c.atPoll2, c.atPoll3}) {
            rlimit lowered = saved;
            lowered.rlim_cur = limit;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            NoteFileError(EMFILE);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
            session.Poll();
        }
        session.SetHostSample(HostSample());
        session.Poll();
        CtrlC(session);
        session.console->Restore();
        std::string const screen = session.Screen();
        EXPECT_EQ(Occurrences(screen, "2 of the session's 4 polls lost samples because the program ran short of open "
                                      "files: " +
                                          c.said),
                  1)
            << screen;
        // The poll that first lost figures names the limit of its own shortage.
        EXPECT_NE(screen.find("Samples of this poll were lost: the program ran short of open files. The open-file "
                              "limit (ulimit -n) is " +
                              std::to_string(c.atPoll2) + ".\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);
    }
}

// The open-file limit lowered twice during a session, raised between the two: each episode of
// lost samples is said once as it begins, naming its own limit, and the end names the lowest limit
// that cost samples; a limit in force at the end that lost samples too is never offered as the
// remedy, one raised past both is named as what the limit is now.
TEST_F(SessionTest, ALimitLoweredTwiceIsSaidAtEachEpisodeAndNeverOfferedAsTheRemedy)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The limit as it was, whatever ends the test.
    struct Restore
    {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } const restore{saved};
    auto setLimit = [&saved](rlim_t limit) {
        rlimit changed = saved;
        changed.rlim_cur = limit;
        return ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
    };
    // Limits no descriptor of the test reaches: a lowered limit makes no open fail by itself.
    rlim_t const enough = saved.rlim_cur;
    ASSERT_GT(enough, 400u);
    rlim_t const first = enough - 200;
    rlim_t const second = enough - 100;
    std::string const lost = "3 of the session's 5 polls lost samples because the program ran short of open files: ";
    struct Case
    {
        char const* name;
        // The second limit stays in force to the end, else the limit is raised past both.
        bool secondToTheEnd;
        std::string said;
    } const cases[] = {
        {"the second limit to the end", true,
         lost + "the open-file limit (ulimit -n) was " + std::to_string(first) +
             " at the lowest when samples were lost, and samples were lost under a limit as high as " +
             std::to_string(second) + "; the limit of " + std::to_string(second) +
             " now is not enough. Raise it and run again.\n"},
        {"raised past both at the end", false,
         lost + "the open-file limit (ulimit -n) was " + std::to_string(first) + " when samples were lost; it is " +
             std::to_string(enough) + " now.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig& session = Make();
        session.Start();
        HostSample unread;
        unread.notRead = {MachineFigure::Cpu, MachineFigure::FreeMemory};
        // Poll 2 loses its figures at the first limit, poll 3 reads them all at the limit raised,
        // polls 4 and 5 lose them at the second.
        struct Poll
        {
            rlim_t limit;
            bool short_;
        } const polls[] = {{enough, false}, {first, true}, {enough, false}, {second, true}, {second, true}};
        for (Poll const& poll : polls) {
            ASSERT_TRUE(setLimit(poll.limit));
            if (poll.short_)
                NoteFileError(EMFILE);
            session.SetHostSample(poll.short_ ? unread : HostSample());
            session.Poll();
        }
        if (!c.secondToTheEnd) {
            ASSERT_TRUE(setLimit(enough));
        }
        CtrlC(session);
        ASSERT_TRUE(setLimit(enough));
        session.console->Restore();
        std::string const screen = session.Screen();
        std::string const episode = "Samples of this poll were lost: the program ran short of open files. The "
                                    "open-file limit (ulimit -n) is ";
        EXPECT_EQ(Occurrences(screen, episode + std::to_string(first) + ".\n"), 1) << screen;
        EXPECT_EQ(Occurrences(screen, episode + std::to_string(second) + ".\n"), 1) << screen;
        EXPECT_EQ(Occurrences(screen, episode), 2) << screen;
        EXPECT_EQ(Occurrences(screen, c.said), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "polls lost samples"), 1) << screen;
        EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);
    }
}

// The remaining time after each poll, and the poll that ends the session.
TEST_F(SessionTest, SessionTimeAndExpiry)
{
    struct Case
    {
        int sessionMinutes;
        int secondsAfterStart;
        // The remaining-time text, or "" when the poll ends the session.
        char const* remaining;
    };
    std::vector<Case> const cases = {
        {1440, 120, "23 hours and 58 minutes remaining"},
        {1440, 150, "23 hours and 57 minutes remaining"},
        {1440, 86399, "0 hours and 0 minutes remaining"},
        {1440, 86400, ""},
        {10, 599, "0 hours and 0 minutes remaining"},
        {10, 600, ""},
        {0, 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.sessionMinutes) + " minutes, poll at " + std::to_string(c.secondsAfterStart));
        SessionRig::Options options;
        options.sessionMinutes = c.sessionMinutes;
        SessionRig& session = Make(options);
        session.Start();
        session.Poll(c.secondsAfterStart);
        std::string const log = session.OutputFile("linux.qorva");
        if (*c.remaining != '\0') {
            EXPECT_NE(session.Screen().find(std::string(".  ") + c.remaining + "...\n"), std::string::npos)
                << session.Screen();
            EXPECT_EQ(session.app->_state.load(), qorva::AppPolling);
            CtrlC(session);
        } else {
            // Ending at its first poll, the session still has every entry of that poll: the
            // choice between the log and nothing does not wait for the writer thread.
            ASSERT_TRUE(session.PumpToExit());
            std::string const screen = session.Screen();
            EXPECT_EQ(screen.find("remaining..."), std::string::npos);
            EXPECT_NE(screen.find("\n\nMonitor session is now complete.\nPlease wait while the data files are "
                                  "finalized...\n" +
                                  log + " generated.\n"),
                      std::string::npos)
                << screen;
            EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
            EXPECT_EQ(ReadLog(log).All("entry").size(), 4u);
        }
        rig.reset();
    }
}

TEST_F(SessionTest, FinalNamesNeverReplaceAFile)
{
    struct Case
    {
        char const* output;
        char const* extension;
        std::vector<std::string> existing;
        char const* chosen;
    };
    std::vector<std::string> everyNumber = {"linux.zelvan"};
    for (int i = 1; i <= 499; ++i)
        everyNumber.push_back("linux" + std::to_string(i) + ".zelvan");
    std::vector<Case> const cases = {
        {"linux.qorva", ".qorva", {}, "linux.qorva"},
        {"linux.qorva", ".qorva", {"linux.qorva", "linux1.qorva"}, "linux2.qorva"},
        {"out.txt.qorva", ".qorva", {"out.txt.qorva"}, "out.txt1.qorva"},
        // A name without the extension loses as many characters all the same.
        {"report.txt", ".qorva", {"report.txt"}, "repo1.qorva"},
        // The format's ending first, then the search.
        {"linux.qorva", ".zelvan", {"linux.qorva"}, "linux.zelvan"},
        {"linux.qorva", ".zelvan", {"linux.zelvan"}, "linux1.zelvan"},
        {"linux.zelvan", ".qorva", {}, "linux.qorva"},
        {"linux.qorva", ".zelvan", everyNumber, "linux-20250101-120000.zelvan"},
    };
    // 2025-01-01 12:00:00 UTC.
    DateTime const now(638713296000000000ULL, false);
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " with " + c.extension);
        auto exists = [&](IString const& name) {
            std::string const text = name.GetPtr();
            for (std::string const& present : c.existing)
                if (present == text)
                    return true;
            return false;
        };
        EXPECT_STREQ(ChooseFinalFileName(String(c.output), String(c.extension), now, exists).GetPtr(), c.chosen);
    }
}

// With the output key the log is encrypted: an earlier log of the name stays as it was, the
// report names the file really written, and no uncompressed copy is made or announced.
TEST_F(SessionTest, AnEncryptedLogKeepsAnEarlierOneAndHasNoCopy)
{
    SessionRig::Options options;
    options.key = true;
    SessionRig& session = Make(options);
    // As a replay without a saved output name leaves it.
    session.app->_outputName = String(session.OutputFile("linux.qorva"));
    session.app->SetRunFlag(qorva::FlagUncompressed, true);
    std::string const earlier = session.OutputFile("linux.zelvan");
    WriteWholeFile(earlier, "an earlier log");
    session.Start();
    session.Poll();
    CtrlC(session);

    std::string const screen = session.Screen();
    std::string const written = session.OutputFile("linux1.zelvan");
    EXPECT_NE(screen.find(written + " generated.\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(".xml generated."), std::string::npos);
    EXPECT_EQ(ReadWholeFile(earlier), "an earlier log");
    LogSummary const summary = ReadLog(written, SessionRig::OutputPrivateKey());
    EXPECT_EQ(summary.Get("keyId"), "collector-7");
    EXPECT_EQ(summary.All("entry").size(), 4u);
    for (std::string const& name : FolderNames(session.directory.Path()))
        EXPECT_EQ(name.find(".xml"), std::string::npos) << name;
}

TEST_F(SessionTest, APlainLogWithTheCopyAnnouncesBoth)
{
    SessionRig& session = Make();
    session.app->SetRunFlag(qorva::FlagUncompressed, true);
    WriteWholeFile(session.OutputFile("linux.qorva"), "an earlier log");
    session.Start();
    session.Poll();
    CtrlC(session);
    std::string const written = session.OutputFile("linux1.qorva");
    EXPECT_NE(session.Screen().find(written + " generated.\n" + written + ".xml generated.\n"), std::string::npos)
        << session.Screen();
    EXPECT_TRUE(Exists(written + ".xml"));
    EXPECT_EQ(ReadLog(written).All("entry").size(), 4u);
}

TEST_F(SessionTest, WithoutEntriesNothingIsWritten)
{
    SessionRig& session = Make();
    session.Start();
    CtrlC(session);
    EXPECT_NE(session.Screen().find("No entries were recorded.  Cannot generate an ZELVAN file without entries.\n"),
              std::string::npos);
    EXPECT_EQ(session.Screen().find("generated"), std::string::npos);
    EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);
    EXPECT_FALSE(Exists(session.OutputFile("linux.qorva")));
    EXPECT_TRUE(FolderNames(session.directory.File("temp")).empty());
}

// FinishUp runs once; a poll that still arrives after it changes nothing.
TEST_F(SessionTest, FinishUpOnceAndNoPollAfterIt)
{
    SessionRig& session = Make();
    session.Start();
    session.Poll();
    session.app->FinishUp();
    session.app->FinishUp();
    EXPECT_TRUE(session.Logged("[ERROR] FinishUp() invoked more than once."));

    auto* late = new PollResults(NeverNull<Target>(session.target));
    late->_deviceResults.Add(new LinuxDevicePollResult(NeverNull<Device>(session.disks[0]), 0, session.app->now));
    session.app->OnDevicePollResultReceived(NeverNull<PollResults>(late));
    delete late;
    EXPECT_EQ(session.disks[0]->_records, 1);
    ASSERT_TRUE(session.PumpToExit());
    EXPECT_EQ(Occurrences(session.Screen(), "Disk           ReadIOPS"), 1);
    EXPECT_EQ(ReadLog(session.OutputFile("linux.qorva")).All("entry").size(), 4u);
}

// A second host beside the rig's: a machine whose every poll reads all of its figures.
TestTarget& AddMachineOnlyHost(SessionRig& session, std::string const& name)
{
    SessionApp* app = session.app.get();
    auto* host = new TestTarget(NeverNull<TargetManager>(app), name, TargetManager::TimerPeriodSeconds);
    app->AddTarget(NeverNullTransfer<Target>(host));
    Machine* machine = &host->AddMachine(name);
    machine->SetOperatingSystem(String("Linux 6.1"));
    host->onFetch = [app, machine](TestTarget& polled, int, DateTime time) {
        auto* results = new PollResults(NeverNull<Target>(&polled));
        auto* sample = new MachinePollResult(NeverNull<Machine>(machine));
        sample->_time = time;
        sample->_freeMemoryKB = 1024000;
        sample->_cpu = 5.0;
        results->_machineResults.Add(sample);
        app->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(results));
    };
    return *host;
}

// A host given up while polling (here at a reconnection whose login nobody answers) ends the
// whole session with the log of what was collected; the run ends incomplete, and the session's
// last line says so, naming the host, so that an unattended caller cannot take it for a whole
// session.
TEST_F(SessionTest, ASessionThatGaveUpAHostEndsIncompleteAndItsLastLineSaysSo)
{
    std::string const givenUp = "The login of host1 answered nothing within 30 seconds, and nobody watches this run to "
                                "answer it: the host is given up.";
    struct Row
    {
        char const* name;
        bool secondHost;
        char const* lastLine;
    } const rows[] = {
        {"its only host is given up: the session ends early", false,
         "The session ended early: every host was given up (host1). The run ends incomplete (exit status 2).\n"},
        {"one host of two is given up", true,
         "Given up during the session: host1. The run ends incomplete (exit status 2).\n"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig& session = Make();
        if (row.secondHost)
            AddMachineOnlyHost(session, "host2");
        session.Start();
        int const polled = row.secondHost ? 2 : 1;
        session.app->now.AddSeconds(120);
        session.app->Tick();
        ASSERT_TRUE(session.PumpUntil([&] { return session.app->PollsHandled() == polled; }));
        session.target->SetStatus(qorva::TargetErrorStatus);
        session.app->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CommunicationError(NeverNull<Target>(session.target), UnixTarget::ErrorLogin, String(givenUp))));
        ASSERT_TRUE(session.PumpToExit());
        EXPECT_TRUE(session.Logged("[INFO ] Fatal error while polling."));
        EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);

        // The log holds every host's poll, the one given up among them; then the last line.
        std::string const screen = session.Screen();
        std::string const generated = session.OutputFile("linux.qorva") + " generated.\n";
        size_t const logSaid = screen.find(generated);
        ASSERT_NE(logSaid, std::string::npos) << screen;
        std::string const last = row.lastLine;
        ASSERT_GE(screen.size(), last.size()) << screen;
        EXPECT_EQ(screen.substr(screen.size() - last.size()), last) << screen;
        EXPECT_LT(logSaid, screen.size() - last.size());
        EXPECT_EQ(Occurrences(screen, givenUp + "\n"), 1) << screen;
        LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
        std::vector<std::string> const machines = row.secondHost ? std::vector<std::string>{"host1", "host2"}
                                                                 : std::vector<std::string>{"host1"};
        EXPECT_EQ(summary.All("machine"), machines);
        EXPECT_EQ(summary.All("entry").size(), row.secondHost ? 5u : 4u);
    }
}

// A host's news that one of its disks went away (or came back) is shown on the console; the host
// traced it itself, and the session goes on polling it.
TEST_F(SessionTest, ADiskGoneIsShownAndTheSessionGoesOn)
{
    SessionRig& session = Make();
    session.Start();
    session.Poll();
    std::string const text = "Disk sdq of host1 is gone (Failed to open file host1: /sys/block/sdq/stat for reading.); "
                             "its figures are left out until it is back.";
    session.app->PostTargetCallback(
        NeverNullTransfer<TargetManagerMsg>(new TargetNotice(NeverNull<Target>(session.target), String(text))));
    session.Poll();
    EXPECT_EQ(Occurrences(session.Screen(), text + "\n"), 1);
    EXPECT_FALSE(session.Logged("is gone"));
    EXPECT_EQ(session.app->PollsHandled(), 2);
    EXPECT_EQ(session.app->_state.load(), qorva::AppPolling);
    // The session ends as a user ends it: its log writer is done before the rig goes.
    CtrlC(session);
}

// Every host stopped answering: no poll comes to end the session, so the main loop does once a
// poll period has passed after its time.
// A failure of the program's own machinery (a worker running out of memory, which no job's
// boundary catches) still ends the process with status 1, but the session ends as after Ctrl-C
// first: the log holds the polls handled before it. In a child process: the run ends without
// tearing anything down.
TEST(SessionMachineryFailure, AFailedWorkerEndsTheRunWithTheLogOfWhatWasCollected)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    TemporaryDirectory out("session-failure");
    std::string const log = out.File("linux.qorva");
    std::string const rigFolder = out.File("rig");
    EXPECT_EXIT(
        {
            SessionRig session;
            WriteWholeFile(rigFolder, session.directory.Path());
            session.app->_outputName = String(log);
            _qorva = session.app.get();
            Thread::SetFailureHandler(OnWorkerFailure);
            auto const answer = session.target->onFetch;
            int fetches = 0;
            session.target->onFetch = [&](TestTarget& polled, int index, DateTime time) {
                if (++fetches == 2)
                    throw std::bad_alloc();
                answer(polled, index, time);
            };
            session.Start();
            session.Poll();
            session.app->now.AddSeconds(120);
            session.app->Tick();
            // As the program's end after such a run, less the wait for the closes of targets
            // whose worker is gone.
            if (session.PumpToExit() && session.app->MachineryFailed())
                ExitWithoutTeardown();
            std::exit(2);
        },
        ::testing::ExitedWithCode(1), "");
    // The child ended without its destructors: its rig's folder is removed here.
    std::string const folder = ReadWholeFile(rigFolder);
    if (folder.rfind("/tmp/qorva-session-", 0) == 0)
        std::filesystem::remove_all(folder);
    EXPECT_EQ(ReadLog(log).All("entry").size(), 4u);
}

TEST_F(SessionTest, ASessionWithoutPollsEndsAfterItsTime)
{
    SessionRig::Options options;
    options.sessionMinutes = 10;
    SessionRig& session = Make(options);
    session.Start();
    session.Poll();
    session.SetAnswering(false);

    session.app->now.AddSeconds(600 + 119 - 120);
    session.app->CheckSessionTime();
    EXPECT_EQ(session.app->_state.load(), qorva::AppPolling);

    session.app->now.AddSeconds(1);
    session.app->_sessionCheckMs = 20;
    session.app->MessageLoop();
    EXPECT_TRUE(session.Logged("[INFO ] Session timer has expired without a poll result."));
    std::string const screen = session.Screen();
    EXPECT_NE(screen.find("Monitor session is now complete.\nPlease wait while the data files are finalized...\n" +
                          session.OutputFile("linux.qorva") + " generated.\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(ReadLog(session.OutputFile("linux.qorva")).All("entry").size(), 4u);
}

// The log cannot be made at the end of the session: the console names the true cause (a folder
// removed is said to be gone), and the session's data are kept under visible names, beside where
// the log was to go or, when that folder cannot take them, in the temporary folder; they are still
// there once the run's temporary files are removed, as at the program's exit.
TEST_F(SessionTest, ALogThatCannotBeMadeKeepsTheDataAndNamesItsCause)
{
    enum Cause
    {
        Descriptors,
        FullDisk,
        ReadOnlyFolder,
        FolderRemoved
    };
    struct Case
    {
        char const* name;
        Cause cause;
        std::vector<std::string> said;
        bool besideTheLog;
    };
    Case const cases[] = {
        {"out of descriptors",
         Descriptors,
         {"Too many open files (errno: 24); the open-file limit (ulimit -n) is "},
         true},
        {"a full disk", FullDisk, {"No space left on device (errno: 28); the disk is full"}, true},
        {"a read-only folder", ReadOnlyFolder, {"Read-only file system (errno: 30)"}, false},
        {"the folder removed",
         FolderRemoved,
         {"is gone (removed, or never made): the log could not be made in it.\n"},
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cause == Descriptors && SanitizersNeedDescriptors)
            continue;
        SessionRig& session = Make();
        std::unique_ptr<ScopedTmpfs> room;
        std::string folder = session.directory.Path();
        if (c.cause == FullDisk || c.cause == ReadOnlyFolder) {
            // Room for the space a day-long session asks for.
            room = std::make_unique<ScopedTmpfs>(12);
            folder = room->Path();
        } else if (c.cause == FolderRemoved) {
            folder = session.OutputFile("out");
            ::mkdir(folder.c_str(), 0700);
        }
        // On a full disk the temporary files share the log's folder, as in a session run there.
        if (c.cause == FullDisk)
            StaticState::Instance()->_tempDirectory = String(folder);
        std::string const temp(StaticState::Instance()->_tempDirectory.GetPtr());
        std::string const log = folder + "/linux.qorva";
        session.app->_outputName = String(log);
        session.Start();
        session.Poll();
        PLogWriter& writer = *session.app->_plogWriter;
        ASSERT_TRUE(session.PumpUntil([&] { return writer._entryCount.load() == writer._postedEntryCount.load(); }));
        if (c.cause == FullDisk)
            room->Fill();
        if (c.cause == ReadOnlyFolder)
            room->MakeReadOnly();
        if (c.cause == FolderRemoved) {
            ASSERT_EQ(::rmdir(folder.c_str()), 0);
        }
        {
            std::unique_ptr<DescriptorShortage> shortage;
            // The descriptors the session held for its log's build were taken meanwhile too.
            if (c.cause == Descriptors)
                shortage = std::make_unique<DescriptorShortage>(DescriptorShortage::EvenOfWhatCloses{});
            CtrlC(session);
        }
        std::string const screen = session.Screen();
        for (std::string const& words : c.said)
            EXPECT_NE(screen.find(words), std::string::npos) << words;
        if (c.cause == FolderRemoved) {
            EXPECT_NE(screen.find("The log's folder '" + folder + "' is gone"), std::string::npos);
            EXPECT_EQ(screen.find("IO Error"), std::string::npos);
        } else {
            EXPECT_NE(screen.find("IO Error attempting to create the finalized file!\n"), std::string::npos);
            EXPECT_NE(screen.find("The log '" + log + "' could not be made: "), std::string::npos);
        }
        std::string const keptIn = c.besideTheLog ? folder : temp;
        std::string const entries = keptIn + "/linux.qorva.entries.xml";
        std::string const inventory = keptIn + "/linux.qorva.machines-and-devices.xml";
        EXPECT_NE(screen.find("The collected entries of the session are kept in '" + entries + "'.\n"),
                  std::string::npos);
        EXPECT_NE(screen.find("The machines and devices of the session are kept in '" + inventory + "'.\n"),
                  std::string::npos);
        EXPECT_EQ(screen.find("generated"), std::string::npos);
        EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);
        EXPECT_FALSE(Exists(log));
        // What the program's exit removes: the kept files are no longer the run's.
        RunTempFiles::DeleteAll();
        EXPECT_NE(ReadWholeFile(entries).find("<entry dev=\""), std::string::npos);
        EXPECT_NE(ReadWholeFile(inventory).find("<machine "), std::string::npos);
        EXPECT_TRUE(TemporaryFilesIn(temp).empty());
        rig.reset();
    }
}

// The temporary folder cannot take the build's files at the end of the session, whatever the
// reason (full among them: a tmpfs that fills up): the log is made in its own folder from the
// session's files the program still holds, the console names the temporary folder and the cause
// once, and the run ends whole.
TEST_F(SessionTest, ATemporaryFolderThatCannotTakeTheBuildStillGivesTheWholeLog)
{
    enum Cause
    {
        Removed,
        ReplacedByAFile,
        ALinkToAReadOnlyFolder,
        Full,
    };
    struct Case
    {
        char const* name;
        Cause cause;
        // After the folder's whole path.
        std::string said;
    } const cases[] = {
        {"removed", Removed,
         "' is gone (removed, or never made): the log was made from the session's files, which the program still "
         "held open.\n"},
        {"replaced by a file", ReplacedByAFile,
         "' could not take the log's files (Not a directory (errno: 20)): the log was made in its own folder from "
         "the session's files, which the program still held open.\n"},
        {"a link to a read-only folder", ALinkToAReadOnlyFolder,
         "' could not take the log's files (Read-only file system (errno: 30)): the log was made in its own folder "
         "from the session's files, which the program still held open.\n"},
        {"full", Full,
         "' could not take the log's files (No space left on device (errno: 28); the disk is full): the log was made "
         "in its own folder from the session's files, which the program still held open.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig& session = Make();
        std::unique_ptr<ScopedTmpfs> readOnly;
        std::unique_ptr<ScopedTmpfs> room;
        if (c.cause == Full) {
            // Room for the space a day-long session asks for.
            room = std::make_unique<ScopedTmpfs>(12);
            StaticState::Instance()->_tempDirectory = String(room->Path());
        }
        std::string const temp(StaticState::Instance()->_tempDirectory.GetPtr());
        session.Start();
        session.Poll();
        session.Poll();
        PLogWriter& writer = *session.app->_plogWriter;
        ASSERT_TRUE(session.PumpUntil([&] { return writer._entryCount.load() == writer._postedEntryCount.load(); }));
        if (c.cause == Full)
            room->Fill();
        else
            std::filesystem::remove_all(temp);
        if (c.cause == ReplacedByAFile)
            WriteWholeFile(temp, "not a folder");
        if (c.cause == ALinkToAReadOnlyFolder) {
            readOnly = std::make_unique<ScopedTmpfs>(1);
            readOnly->MakeReadOnly();
            std::filesystem::create_directory_symlink(readOnly->Path(), temp);
        }
        CtrlC(session);
        std::string const screen = session.Screen();
        std::string const log = session.OutputFile("linux.qorva");
        EXPECT_EQ(Occurrences(screen, "The temporary folder '" + temp + c.said), 1) << screen;
        EXPECT_EQ(Occurrences(screen, "The temporary folder"), 1) << screen;
        EXPECT_NE(screen.find(log + " generated.\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("could not be made"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("kept in"), std::string::npos) << screen;
        EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
        EXPECT_EQ(ReadLog(log).All("entry").size(), 8u);
        EXPECT_TRUE(TemporaryFilesIn(session.directory.Path()).empty());
        if (c.cause == Full) {
            EXPECT_TRUE(TemporaryFilesIn(temp).empty());
        }
        rig.reset();
        if (c.cause != Full)
            std::filesystem::remove(temp);
    }
}

// A temporary folder the program may no longer write (mode 0500, another owner) keeps the
// session's two hidden files when the log is made: the console names each by its path, escaped,
// so that the user can remove them. In a child, which leaves the permission checks' bypass of
// the root the suites run as.
TEST(SessionHiddenFiles, AFolderNoLongerWritableHasTheFilesItKeepsNamed)
{
    struct Case
    {
        char const* name;
        std::string folder;
        // How the console shows the folder's name.
        std::string shown;
    } const cases[] = {
        {"a plain name", "temp", "temp"},
        {"a name with a line break", "te\nmp", "te\\x0Amp"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root("session-hidden");
        std::string const temp = root.File(c.folder);
        std::string const shownTemp = root.File(c.shown);
        ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
        std::string const verdict = InChild([&]() -> std::string {
            std::string const dropped = DropPermissionBypass();
            if (!dropped.empty())
                return dropped;
            std::string failed;
            auto check = [&failed](bool condition, std::string const& what) {
                if (!condition)
                    failed += what + "\n";
            };
            SessionRig session;
            StaticState::Instance()->_tempDirectory = String(temp);
            session.Start();
            session.Poll();
            PLogWriter& writer = *session.app->_plogWriter;
            if (!session.PumpUntil([&] { return writer._entryCount.load() == writer._postedEntryCount.load(); }))
                return std::string("the entries were not written");
            std::vector<std::string> const hidden = TemporaryFilesIn(temp);
            check(hidden.size() == 2, "the session has " + std::to_string(hidden.size()) + " hidden files");
            if (::chown(temp.c_str(), 65534, 65534) != 0 || ::chmod(temp.c_str(), 0500) != 0)
                return SystemError("giving the folder away");
            session.app->OnSignalInt();
            if (!session.PumpToExit())
                return std::string("the run did not end");
            session.console->Restore();
            std::string const screen = session.Screen();
            for (std::string const& name : hidden)
                check(Occurrences(screen, "The session's hidden file '" + shownTemp + "/" + name +
                                              "' could not be removed (Permission denied (errno: 13)): it holds "
                                              "the session's data; remove it yourself.\n") == 1,
                      name + " is not named once:\n" + screen);
            check(Occurrences(screen, "The session's hidden file") == 2, "other files are named:\n" + screen);
            check(screen.find(session.OutputFile("linux.qorva") + " generated.\n") != std::string::npos,
                  "no log:\n" + screen);
            check(session.app->_exitCode == qorva::ExitDone, "the run ends with " + std::to_string(session.app->_exitCode));
            return failed;
        });
        EXPECT_EQ(verdict, "");
        // The files named are there for the user to remove, as the test's root does with its folder.
        ASSERT_EQ(::chmod(temp.c_str(), 0700), 0);
        EXPECT_EQ(TemporaryFilesIn(temp).size(), 2u);
    }
}

TEST_F(SessionTest, TheWebServiceGetsTheRunAndCtrlCClosesItAsTheUsers)
{
    OstivServiceStandIn service;
    SessionRig& session = Make();
    session.app->_webServiceAddress = String(service.Address());
    session.app->InitWebService();
    session.Start();
    session.Poll();
    session.Poll();
    CtrlC(session);

    std::string const screen = session.Screen();
    EXPECT_NE(screen.find(session.OutputFile("linux.qorva") +
                          " generated.\nThe Collector Run data has been successfully posted to your Brenvale online "
                          "account:\nFirst Name: Ann\nLast Name: Lee\nCompany: Brenvale Test\n"),
              std::string::npos)
        << screen;
    std::vector<std::string> const requests = service.AllRequests();
    std::string discovery, end;
    int batches = 0;
    for (size_t i = 1; i <= requests.size(); ++i) {
        std::string const body = service.Body(i);
        if (body.find("DiscoveryComplete") != std::string::npos && discovery.empty())
            discovery = body;
        else if (body.find("<EndCollectorRunSession") != std::string::npos || body.find(":EndCollectorRunSession") != std::string::npos)
            end = body;
        else if (body.find("CollectorRunSessionData") != std::string::npos)
            ++batches;
    }
    EXPECT_NE(discovery.find("sdb"), std::string::npos) << discovery;
    EXPECT_GE(batches, 1);
    EXPECT_NE(end.find("UserClosed=\"true\""), std::string::npos) << end;
    // The run session's id is in the log.
    LogSummary const summary = ReadLog(session.OutputFile("linux.qorva"));
    EXPECT_EQ(summary.All("entry").size(), 8u);
}

// The session's end refused or not answered within its bound is said with its cause, never as a
// run posted: the pushes before it were taken, and the log stands as written; the run ends as
// with a web service given up.
TEST_F(SessionTest, AnEndRefusedOrNotAnsweredIsNeverSaidAsPosted)
{
    struct Row
    {
        char const* name;
        char const* scenario;
        // The cause said; a regular expression.
        char const* cause;
        // The sessions' clock moves 31 s at each look: the end's 30-s bound passes at once, and no
        // reply of the run moves slowly enough for its pace to be judged.
        bool ticking;
    };
    Row const rows[] = {
        {"500", R"({"rules": [{"op": "EndCollectorRunSession", "times": -1, "status": 500}]})",
         "it answered HTTP 500 Internal Server Error", false},
        {"a fault", R"({"rules": [{"op": "EndCollectorRunSession", "fault": ["soap:Server", "no"], "status": 500}]})",
         "it answered HTTP 500 Internal Server Error with a SOAP fault", false},
        {"no answer within 30 s", R"({"rules": [{"op": "EndCollectorRunSession", "delay": 5}]})",
         "it sent its reply too slowly: [0-9]+ bytes in 31 s, and a whole reply is awaited 30 s at most", true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        OstivServiceStandIn service(row.scenario);
        SessionRig& session = Make();
        // On the rig's state, which the sessions made from now on read their clock from.
        Qorva::Test::TickingReplyClock clock(31000);
        std::optional<Qorva::Test::ReplyClockScope> scope;
        if (row.ticking)
            scope.emplace(clock);
        session.app->_webServiceAddress = String(service.Address());
        session.app->InitWebService();
        session.Start();
        session.Poll();
        session.Poll();
        CtrlC(session);
        session.console->Restore();
        std::string const screen = session.Screen();
        std::string const log = session.OutputFile("linux.qorva");
        std::string const prefix = log + " generated.\nThe Brenvale Web Servers at '" + service.Address() +
                                   "' did not end the collector run session: ";
        std::string const suffix = ".\nThe data pushed during the session reached your Brenvale account; the session "
                                   "may not show there as ended.\nYour data file holds the whole session as written: " +
                                   log + "\n";
        size_t const at = screen.find(prefix);
        ASSERT_NE(at, std::string::npos) << screen;
        size_t const after = screen.find(suffix, at);
        ASSERT_NE(after, std::string::npos) << screen;
        std::string const cause = screen.substr(at + prefix.size(), after - at - prefix.size());
        EXPECT_TRUE(std::regex_match(cause, std::regex(row.cause))) << cause;
        EXPECT_EQ(screen.find("successfully posted"), std::string::npos) << screen;
        EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
        // Every poll's data reached the service before the end, and the log holds them too.
        size_t batches = 0;
        for (std::string const& request : service.AllRequests())
            batches += JsonField(request, "operation") == "CollectorRunSessionData" && JsonField(request, "verdict") == "ok";
        EXPECT_GE(batches, 1u);
        EXPECT_EQ(ReadLog(log).All("entry").size(), 8u);
    }
}

// A web service given up is said at once, before the first table, with its true cause (a
// refusal, a status with its meaning, a fault, a close, a time-out, no connection) and the file
// the session's data go to; the session goes on, and its end says it again with the file to post
// by hand: as not reached when no try reached it, never as lost. A refusal is never retried.
// The wait for a reply is cut to 3 seconds.
TEST_F(SessionTest, AWebServiceGivenUpIsSaidAtOnceWithItsCauseAndAgainAtTheEnd)
{
    std::string const closed = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/ostiv/Collector.asmx";
    auto const& set = TestCertificates::Shared();
    std::string const notTaken = "' did not take the session's data: ";
    std::string const notReached = "' could not be reached: ";
    size_t const NotCounted = ~size_t{0};
    struct Row
    {
        char const* name;
        char const* scenario;
        TestCertificate const* certificate;
        // Requests of the operation that failed (none for a service never reached).
        char const* operation;
        size_t requests;
        std::string cause;
        std::string end;
    } const rows[] = {
        {"a fault at the session's start",
         R"({"rules": [{"op": "StartCollectorRunSession", "fault": ["soap:Server", "refused"], "status": 200}]})",
         nullptr, "StartCollectorRunSession", 1, "it answered with a SOAP fault", notTaken},
        {"401", R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "status": 401}]})", nullptr,
         "NegotiateProtocol", 1, "it answered HTTP 401 Unauthorized, a refusal no retry mends", notTaken},
        {"403 at the session's start", R"({"rules": [{"op": "StartCollectorRunSession", "times": -1, "status": 403}]})",
         nullptr, "StartCollectorRunSession", 1, "it answered HTTP 403 Forbidden, a refusal no retry mends", notTaken},
        {"404", R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "status": 404}]})", nullptr,
         "NegotiateProtocol", 1, "it answered HTTP 404 Not Found", notTaken},
        {"500", R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "status": 500}]})", nullptr,
         "NegotiateProtocol", 1, "it answered HTTP 500 Internal Server Error", notTaken},
        {"a refused certificate", "{}", &set.Untrusted(), "NegotiateProtocol", 0,
         "its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint " + set.Untrusted().Sha256Fingerprint() + ")", notReached},
        {"a close", R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "drop": true}]})", nullptr,
         "NegotiateProtocol", 1, "it closed the connection without a complete reply", notTaken},
        // The silent request is recorded only when its late answer goes out: not counted.
        {"silence", R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "delay": 6}]})", nullptr,
         "NegotiateProtocol", NotCounted, "no reply came within 3 seconds", notTaken},
        {"never reached", "{}", nullptr, "", 0, "Network error: Connection refused", notReached},
        // A redirect back to where it was is given up at once, never followed at every push.
        {"a 301 to itself",
         R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "location": "https://localhost:{port}/ostiv/Collector.asmx"}]})",
         nullptr, "NegotiateProtocol", 1,
         "it redirected the collector back to '{address}', where it had been already: a redirect loop", notTaken},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        OstivServiceStandIn service(row.scenario, row.certificate != nullptr ? *row.certificate : set.Server());
        std::string const address = row.operation[0] == '\0' ? closed : service.Address();
        std::string cause = row.cause;
        if (size_t const at = cause.find("{address}"); at != std::string::npos)
            cause.replace(at, 9, address);
        SessionRig& session = Make();
        StaticState::SetTestFlag(String("WebServiceReplySeconds=3"));
        session.app->_webServiceAddress = String(address);
        session.app->InitWebService();
        session.Start();
        std::string const givenUp = "The collection web service at '" + address + "' is given up: " + cause +
                                    ". The session goes on without it and keeps its data in the file '" +
                                    session.OutputFile("linux.qorva") + "'";
        ASSERT_TRUE(session.PumpUntil([&] { return session.Screen().find(givenUp) != std::string::npos; }))
            << session.Screen();
        session.Poll();
        CtrlC(session);
        std::string const log = session.OutputFile("linux.qorva");
        std::string const screen = session.Screen();
        // Said once when given up, before the first table.
        EXPECT_EQ(Occurrences(screen, givenUp), 1) << screen;
        EXPECT_LT(screen.find(givenUp), screen.find("\nhost1\nFree Memory")) << screen;
        EXPECT_NE(screen.find(log + " generated.\nThe Brenvale Web Servers at '" + address + row.end + cause +
                              ".\nNone of your data was posted to your Brenvale account.\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("lost during collection"), std::string::npos) << screen;
        EXPECT_NE(screen.find("The Brenvale web application URL:\nhttps://app.example.test/collect\nYour data file: " +
                              log + "\n"),
                  std::string::npos);
        EXPECT_EQ(screen.find("successfully posted"), std::string::npos);
        EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
        size_t requests = 0;
        for (std::string const& request : service.AllRequests())
            requests += JsonField(request, "operation") == row.operation;
        if (row.requests != NotCounted) {
            EXPECT_EQ(requests, row.requests);
        }
    }
}

// The session's last push is made at its end: a failure there is said once, by the end, never
// as data that wait for a next push nor as a service the session goes on without.
TEST_F(SessionTest, TheLastPushsFailureIsSaidOnceByTheEnd)
{
    OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 2, "times": -1, "status": 503}]})");
    SessionRig& session = Make();
    session.app->_webServiceAddress = String(service.Address());
    session.app->InitWebService();
    session.Start();
    // The discovery is taken before the poll's records wait for the end's push.
    service.Requests(3);
    session.Poll();
    CtrlC(session);
    std::string const screen = session.Screen();
    std::string const cause = "it answered HTTP 503 Service Unavailable";
    EXPECT_EQ(Occurrences(screen, cause), 1) << screen;
    EXPECT_NE(screen.find("The Brenvale Web Servers at '" + service.Address() + "' stopped taking the session's data: " +
                          cause + ".\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("sent again at the next push"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("is given up"), std::string::npos) << screen;
}

// The temporary folder must hold the session's files: the user is asked for another until one
// does, an empty answer tries the same one again, and the end of input ends the run.
TEST_F(SessionTest, TooLittleTemporarySpaceAsksForAnotherFolder)
{
    ScopedTmpfs small(8);
    {
        SessionRig& session = Make();
        StaticState::Instance()->_tempDirectory = String(small.Path());
        session.Answer("");
        session.Answer(session.directory.File("temp"));
        session.Start();
        std::string const screen = session.Screen();
        std::string const tooSmall = "The available disk space at path '" + small.Path() +
                                     "' is insufficient. Brenvale requires at least 10.6 MB of free disk space for "
                                     "temporary files.\n";
        EXPECT_EQ(Occurrences(screen, tooSmall + "Provide a path to a folder for temporary storage with at least 10.6 "
                                                 "MB of free disk space:"),
                  2)
            << screen;
        EXPECT_NE(screen.find("Beginning the session."), std::string::npos);
        EXPECT_EQ(session.app->_state.load(), qorva::AppPolling);
        EXPECT_STREQ(StaticState::Instance()->_tempDirectory.GetPtr(), session.directory.File("temp").c_str());
        CtrlC(session);
    }
    {
        SessionRig& session = Make();
        std::string const missing = session.directory.File("missing");
        StaticState::Instance()->_tempDirectory = String(missing);
        session.Answer(small.Path());
        session.CloseConsoleInput();
        session.Start();
        std::string const screen = session.Screen();
        EXPECT_NE(screen.find("Brenvale failed to create a temporary file in the folder '" + missing + "'.\n"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("' is insufficient."), std::string::npos);
        EXPECT_EQ(screen.find("Beginning the session."), std::string::npos);
        EXPECT_EQ(session.app->_state.load(), qorva::AppIdle);
        EXPECT_TRUE(session.app->_exitRequested.load());
        EXPECT_EQ(session.app->_exitCode, qorva::ExitIncomplete);
    }
}

// The temporary folder fills up during the session: the session goes on, says so once, and its
// log holds every poll's entries, as a run with room does; the full folder keeps no file of the
// session. The entries go on in the log's folder or, with that folder on the full disk too, wait
// in memory until room is made before the end.
TEST_F(SessionTest, ATemporaryFolderThatFillsMidSessionLosesNothing)
{
    struct Case
    {
        char const* name;
        bool logOnTheFullDisk;
    } const cases[] = {
        {"the log's folder with room", false},
        {"the log's folder on the full disk, room made before the end", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTmpfs room(12);
        SessionRig& session = Make();
        StaticState::Instance()->_tempDirectory = String(room.Path());
        std::string const logFolder = c.logOnTheFullDisk ? room.Path() + "/logs" : session.directory.Path();
        std::string const log = logFolder + "/linux.qorva";
        ASSERT_TRUE(std::filesystem::create_directories(logFolder) || !c.logOnTheFullDisk);
        session.app->_outputName = String(log);
        session.Start();
        ASSERT_EQ(session.app->_state.load(), qorva::AppPolling);
        session.Poll();
        room.Fill();
        // The entries file has the rest of its last page: the polls go on until one finds no room.
        auto refused = [&] { return session.app->_plogWriter->TakeDetour().error != 0; };
        int polls = 1;
        while (polls < 60 && !refused()) {
            session.Poll();
            ++polls;
            session.PumpUntil(refused, std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(refused());
        session.Poll();
        ++polls;
        EXPECT_EQ(session.app->_state.load(), qorva::AppPolling);
        if (c.logOnTheFullDisk) {
            ASSERT_EQ(::unlink((room.Path() + "/filler").c_str()), 0);
        }
        CtrlC(session);

        std::string const screen = session.Screen();
        std::string const refusal = "The temporary folder '" + room.Path() +
                                    "' takes no more of the session's entries (No space left on device (errno: 28); "
                                    "the disk is full)";
        std::string const goesOn =
            c.logOnTheFullDisk ? ", nor does the log's folder: the session goes on and holds them in memory (up to 64 "
                                 "MB) until a folder has room.\n"
                               : ": the session goes on and writes them in the log's folder '" + logFolder + "'.\n";
        EXPECT_EQ(Occurrences(screen, refusal), 1) << screen;
        EXPECT_NE(screen.find(refusal + goesOn), std::string::npos) << screen;
        EXPECT_EQ(screen.find("unable to write a record"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("could not take the log's files"), std::string::npos) << screen;
        EXPECT_NE(screen.find(log + " generated.\n"), std::string::npos) << screen;
        EXPECT_EQ(session.app->_exitCode, qorva::ExitDone);
        EXPECT_EQ(ReadLog(log).All("entry").size(), static_cast<size_t>(4 * polls));
        EXPECT_TRUE(TemporaryFilesIn(room.Path()).empty());
        EXPECT_TRUE(TemporaryFilesIn(logFolder).empty());
        EXPECT_FALSE(Exists(log + ".entries.xml"));
        rig.reset();
    }
}

// The console stops taking output after 10 MB; the end-of-session report is shown all the same.
// In a child, whose console byte count starts from zero.
TEST(SessionConsole, TheReportIsShownPastTheConsoleLimit)
{
    TemporaryDirectory folder("session-console");
    std::string const shown = folder.File("screen.txt");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            SessionRig session;
            session.Start();
            session.Poll();
            // All but 10 bytes of the limit, then a poll whose table crosses it.
            String(std::string(10485760 - session.Screen().size() - 10, '.')).StandardOut();
            session.Poll();
            session.app->OnSignalInt();
            if (session.PumpToExit()) {
                WriteWholeFile(shown, session.Screen());
                status = 0;
            }
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string const screen = ReadWholeFile(shown);
    EXPECT_EQ(Occurrences(screen, "Disk           ReadIOPS"), 1);
    EXPECT_EQ(screen.substr(screen.size() - std::string(" generated.\n").size()), " generated.\n");
    EXPECT_NE(screen.find("linux.qorva generated.\n"), std::string::npos);
}

} // namespace
} // namespace Qorva::Test
