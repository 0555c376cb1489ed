// The real collector program running a session on a pseudo-terminal: a host behind the loopback
// sshd whose shell has the Solaris tool stand-ins first on PATH (so it has disks whatever this
// machine offers), key 1, Ctrl-C after the second poll's table (a disk's first poll only starts
// its counters), and the final log read by the outside reader. The test flag polls every 5 seconds
// instead of every two minutes, so the second poll comes soon after the first.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CollectorProgram.h"
#include "Support/MetaTagFixtures.h"
#include "Support/OstivServiceStandIn.h"
#include "Support/PLogReader.h"
#include "Support/HostTmp.h"
#include "Support/SolarisStubs.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {
namespace {

constexpr const char* DiskHeader = "Disk           ReadIOPS     WriteIOPS    ReadLatency  WriteLatency\n";

// The ssh command line a user would type for the stubbed host with the two disks; the host's
// /tmp is the given folder of the test's own.
std::string StubbedHostCommand(std::string const& stubState, HostTmp const& hostTmp,
                               std::vector<std::string> const& disks)
{
    // Words of the login shell's command line: a stub path in a clone may hold a blank.
    std::vector<std::string> command = {"env"};
    for (std::string const& variable : SolarisStubEnvironment(QORVA_SESSION_TESTS_ROOT, stubState, disks[0], disks[1]))
        command.push_back(ShellWord(variable));
    command.insert(command.end(), {"bash", "--norc", "-i"});
    SshClientOptions options;
    options.remoteCommand = hostTmp.Wrap(command);
    return SshServer::Shared().SshCommandText(options);
}

// The name in "{name} generated." (the log's line, before its copy's; after an expiry it follows the
// "Please wait ..." line, which has no line end).
std::string GeneratedName(std::string const& screen)
{
    size_t const end = screen.find(" generated.\n");
    if (end == std::string::npos)
        return "";
    size_t const line = screen.rfind('\n', end);
    size_t start = line == std::string::npos ? 0 : line + 1;
    size_t const wait = screen.rfind("finalized...", end);
    if (wait != std::string::npos && wait >= start)
        start = wait + std::string("finalized...").size();
    return screen.substr(start, end - start);
}

// The valid test tag with the output key: logs are encrypted.
MetaTagDocument KeyedTag()
{
    MetaTagDocument tag = CollectorProgram::ValidTag();
    tag.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
    tag.collectorId = "collector-7";
    return tag;
}

struct ProgramSession
{
    std::string screen;
    std::string log;
    int status = -1;
};

// The test flag for a 5-second poll period; the second table waits at most this long after the
// first, less than the program's own two minutes, so a period that stays two minutes fails.
constexpr const char* ShortPoll = "--settest=PollSeconds=5";
constexpr std::chrono::seconds SecondTablePatience{90};

// -n -y past the prompts, the stubbed host added with key 5, key 1, Ctrl-C after the second table and one more
// (pressed `presses` times within 50 ms).
ProgramSession RunToSecondTable(CollectorProgram& run, std::vector<std::string> const& disks,
                                std::vector<std::string> arguments, int presses = 1)
{
    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    arguments.insert(arguments.begin(), {"--metafile=meta.xml", "-n", "-y", ShortPoll});
    run.Start(arguments);
    run.Answer("yes");
    run.Answer("yes");
    run.ExpectMenu();
    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type(StubbedHostCommand(stubState.Path(), hostTmp, disks) + "\n");
    // Discovery and the first poll may take long on a loaded machine.
    run.Expect("2 disk(s).\n", CollectorProgram::RemotePatience);
    run.ExpectMenu();
    run.Type("1");
    run.Expect("Beginning the session.");
    run.Expect(DiskHeader, CollectorProgram::RemotePatience);
    run.Expect(DiskHeader, SecondTablePatience);
    // One more poll: a loop that had not written its first lines yet (the period is short and the
    // machine may be loaded) has them by now, so every disk has entries.
    run.Expect(DiskHeader, SecondTablePatience);
    run.Expect("minutes remaining...\n");
    for (int press = 0; press < presses; ++press) {
        if (press > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.Signal(SIGINT);
    }
    ProgramSession session;
    session.status = run.Status();
    session.screen = run.Screen();
    std::string const name = GeneratedName(session.screen);
    session.log = name.empty() || name[0] == '/' ? name : run.Directory().File(name);
    return session;
}

class SessionProgram : public ::testing::Test
{
protected:
    SessionProgram()
    {
        std::string const id = std::to_string(::getpid());
        disks = {"c7t" + id + "d0", "c8t" + id + "d0"};
    }

    // Every listed disk has entries in the log (the document tells each disk's id).
    void ExpectEntriesOfEveryDisk(std::string const& log, std::string const& privateKey = "")
    {
        TemporaryDirectory read("session-read");
        std::string const documentPath = read.File("document.xml");
        LogSummary const summary = ReadLog(log, privateKey, documentPath);
        EXPECT_EQ(summary.All("device"), disks);
        EXPECT_EQ(summary.All("machine").size(), 1u);
        EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
        std::string const document = ReadWholeFile(documentPath);
        std::vector<std::string> const entries = summary.All("entry");
        for (std::string const& disk : disks) {
            std::smatch id;
            ASSERT_TRUE(std::regex_search(document, id, std::regex("<device name=\"" + disk + "\"[^>]* id=\"(\\d+)\"")))
                << document;
            int found = 0;
            for (std::string const& entry : entries)
                if (entry.rfind("<entry dev=\"" + id[1].str() + "\"", 0) == 0)
                    ++found;
            EXPECT_GE(found, 1) << disk;
        }
    }

    std::vector<std::string> disks;
};

// Three quick presses end the session as one does; nothing hidden is left behind.
TEST_F(SessionProgram, CtrlCAfterTheSecondTableWritesThePlainLogAndItsCopy)
{
    CollectorProgram run;
    run.WriteMetaFile(CollectorProgram::ValidTag());
    ProgramSession const session = RunToSecondTable(run, disks, {"-u"}, 3);
    EXPECT_EQ(session.status, 0) << session.screen;
    ASSERT_FALSE(session.log.empty()) << session.screen;
    EXPECT_EQ(session.log.substr(session.log.size() - 6), ".qorva");
    EXPECT_NE(session.screen.find(GeneratedName(session.screen) + ".xml generated.\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(session.log + ".xml"));
    EXPECT_EQ(ReadLog(session.log).Get("format"), "plain");
    ExpectEntriesOfEveryDisk(session.log);
    EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() while polling."));
    for (auto const& entry : std::filesystem::directory_iterator(run.Directory().Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(SessionProgram, WithTheOutputKeyTheLogIsEncryptedAndHasNoCopy)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    ProgramSession const session = RunToSecondTable(run, disks, {"-u"});
    EXPECT_EQ(session.status, 0) << session.screen;
    ASSERT_FALSE(session.log.empty()) << session.screen;
    EXPECT_EQ(session.log.substr(session.log.size() - 7), ".zelvan");
    EXPECT_EQ(session.screen.find(".xml generated."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(session.log + ".xml"));
    std::string const key = TestCertificates::Shared().OtherHost().keyPath;
    EXPECT_EQ(ReadLog(session.log, key).Get("keyId"), "collector-7");
    ExpectEntriesOfEveryDisk(session.log, key);
}

// Unattended, with a configuration of no hours on standard input and no terminal: nothing is
// asked, the session ends at its first poll and keeps what that poll handed over, and an earlier
// log of the chosen name stays as it was.
TEST_F(SessionProgram, AnUnattendedZeroHourReplayEndsAtItsFirstPollWithItsLog)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    // A replay without a saved output name keeps the default one.
    std::string const earlier = run.Directory().File("linux.zelvan");
    WriteWholeFile(earlier, "an earlier log");

    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    std::string const configuration =
        "<ostiv version=\"1.1\"><Session><DurationHours>0</DurationHours><DurationDays>0</DurationDays></Session>"
        "<Target Type=\"linux\"><Address>stubbed</Address><CommandLine>" +
        StubbedHostCommand(stubState.Path(), hostTmp, disks) + "</CommandLine></Target></ostiv>";
    CommandResult const result =
        RunCommand(run.CommandInDirectory("--metafile=meta.xml -a -c -n"), configuration, std::chrono::seconds(120));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find(CollectorProgram::YesNo), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Monitor session is now complete."), std::string::npos) << result.output;
    EXPECT_EQ(GeneratedName(result.output), "linux1.zelvan") << result.output;
    EXPECT_EQ(ReadWholeFile(earlier), "an earlier log");
    std::string const log = run.Directory().File("linux1.zelvan");
    LogSummary const summary = ReadLog(log, TestCertificates::Shared().OtherHost().keyPath);
    EXPECT_FALSE(summary.All("entry").empty());
    // The first poll brings machine samples before any disk's: their machine is in the log.
    EXPECT_EQ(summary.All("machine").size(), 1u);
    EXPECT_TRUE(summary.All("unheld").empty()) << ::testing::PrintToString(summary.All("unheld"));
}

// With the web service on, the configuration's output name names the log, wherever the file
// lists it among the session settings (here after the setting that turns the service on).
TEST_F(SessionProgram, AReplayedOutputNameNamesTheLogWithTheWebServiceOn)
{
    CollectorProgram run;
    run.WriteMetaFile(KeyedTag());
    OstivServiceStandIn service;
    TemporaryDirectory stubState("session-stubs");
    HostTmp hostTmp({stubState.Path(), SolarisStubDirectory(QORVA_SESSION_TESTS_ROOT)});
    std::string const configuration =
        "<ostiv version=\"1.1\"><Session><WebService>true</WebService><QorvaFile>wsc</QorvaFile>"
        "<DurationHours>0</DurationHours><DurationDays>0</DurationDays></Session><Target Type=\"linux\">"
        "<Address>stubbed</Address><CommandLine>" +
        StubbedHostCommand(stubState.Path(), hostTmp, disks) + "</CommandLine></Target></ostiv>";
    CommandResult const result = RunCommand(
        run.CommandInDirectory("--metafile=meta.xml -a -c --webservice=" + service.Address()), configuration,
        std::chrono::seconds(120));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Monitor session is now complete."), std::string::npos) << result.output;
    EXPECT_EQ(GeneratedName(result.output), "wsc.zelvan") << result.output;
    EXPECT_NE(result.output.find("successfully posted"), std::string::npos) << result.output;
    LogSummary const summary =
        ReadLog(run.Directory().File("wsc.zelvan"), TestCertificates::Shared().OtherHost().keyPath);
    EXPECT_FALSE(summary.All("entry").empty());
}

} // namespace
} // namespace Qorva::Test
