// The real collector program at its menu and with saved configurations. Most runs see an empty
// /sys/block, so the menu starts with no disk; those that need disks see this machine's.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CollectorProgram.h"
#include "Support/OpenFileLimitTable.h"
#include "Support/SoapXmlDocuments.h"
#include "Support/SshServer.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {
namespace {

constexpr const char* Unexpected = "\nUnexpected response.  Please try again.\n";
constexpr const char* ConfigurationName = "Brenvale_Configuration.xml";
// A saved remote host on a closed loopback port: its login fails at once.
constexpr const char* ClosedHostTarget = "<Target Type=\"linux\"><Address>closed</Address><CommandLine>ssh -F "
                                         "/dev/null -o BatchMode=yes -p 9 127.0.0.1</CommandLine></Target>";

int Count(std::string const& text, std::string const& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Past the EULA and the identity prompt, without the web service, through what the discovery
// asks, to the first menu.
template <typename Discovery>
void StartAtMenuAfter(CollectorProgram& run, Discovery const& discovery, std::vector<std::string> arguments = {})
{
    arguments.insert(arguments.begin(), "-n");
    run.StartWithMetaFile(arguments);
    run.Answer("yes");
    run.Answer("yes");
    discovery();
    run.ExpectMenu();
}

void StartAtMenu(CollectorProgram& run, std::vector<std::string> arguments = {})
{
    StartAtMenuAfter(run, [] {}, std::move(arguments));
}

// One element of the saved file as its writer spells it.
std::string Saved(std::string const& name, std::string const& value)
{
    return "<ostivconfig:" + name + ">" + value + "</ostivconfig:" + name + ">";
}

std::string SavedConfiguration(CollectorProgram const& run)
{
    return ReadWholeFile(run.Directory().File(ConfigurationName));
}

// Saves the configuration in the run's working directory, starts the run and answers yes to the
// EULA, the identity and the replay question.
void StartReplaying(CollectorProgram& run, std::string const& configuration)
{
    WriteWholeFile(run.Directory().File(ConfigurationName), configuration, 0600);
    run.StartWithMetaFile({"-n"});
    run.Answer("yes");
    run.Answer("yes");
    run.Answer("yes");
}

TEST(InteractiveProgram, WithoutDisksTheMenuRefusesOneAndSevenAndQuitWritesNoOutput)
{
    CollectorProgram run;
    StartAtMenu(run);
    std::string const screen = run.Screen();
    EXPECT_NE(screen.find("Failed to detect any devices for "), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 server(s) and 0 disk(s).\nPlease select one of the following options by pressing the "
                          "key in parentheses:\n (2)  Change the output filename. (currently linux.qorva)\n (3)  "
                          "Change the session duration. (currently 24 hours)\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("(7)  Remove"), std::string::npos);
    for (char key : {'1', '7', '9', 'x'}) {
        run.Type(std::string(1, key));
        run.ExpectMenu();
    }
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Screen(), Unexpected), 4);
    EXPECT_TRUE(run.TraceHas("[INFO ] User selected to quit OSTIV."));
    EXPECT_NE(::access(run.Directory().File("linux.qorva").c_str(), F_OK), 0);
}

TEST(InteractiveProgram, EndOfInputAtTheMenuEndsWithStatusTwo)
{
    CollectorProgram run;
    StartAtMenu(run);
    run.TypeEndOfInputAtAKey();
    EXPECT_EQ(run.Status(), 2);
    EXPECT_TRUE(run.TraceHas("[INFO ] End of input at the menu.  Exiting."));
}

// Key 2: directories get linux.qorva, other names the extension; a path that cannot be made is
// asked again; each accepted change is saved.
// The menu reads single keys with line mode off; Ctrl-C there, `kill` (SIGTERM) or the
// Ctrl-\ key (SIGQUIT), must hand the terminal back as it was.
TEST(InteractiveProgram, CtrlCAtTheMenuEndsTheRunAndGivesBackEchoAndLineMode)
{
    struct Stop
    {
        char const* name;
        char const* typed;
        int signal;
        char const* traced;
    };
    Stop const stops[] = {
        {"Ctrl-C", "\x03", 0, nullptr},
        {"SIGTERM", nullptr, SIGTERM, "[INFO ] SIGTERM received: handled as Ctrl-C."},
        {"Ctrl-\\", "\x1c", 0, "[INFO ] SIGQUIT received: handled as Ctrl-C."},
    };
    for (Stop const& stop : stops) {
        SCOPED_TRACE(stop.name);
        CollectorProgram run;
        StartAtMenu(run);
        ASSERT_TRUE(run.WaitForKeyRead());
        termios settings{};
        if (stop.typed != nullptr)
            run.Type(stop.typed);
        else
            run.Signal(stop.signal);
        // Closing the login may take the close's whole bounded wait on a loaded machine.
        EXPECT_EQ(run.Status(CollectorProgram::RemotePatience), 1);
        EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting."));
        for (char const* line :
             {"[INFO ] SIGTERM received: handled as Ctrl-C.", "[INFO ] SIGQUIT received: handled as Ctrl-C."})
            EXPECT_EQ(run.TraceHas(line), stop.traced != nullptr && std::string(stop.traced) == line) << line;
        ASSERT_EQ(::tcgetattr(run.Process().MasterFd(), &settings), 0);
        EXPECT_NE(settings.c_lflag & ECHO, 0u);
        EXPECT_NE(settings.c_lflag & ICANON, 0u);
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

TEST(InteractiveProgram, OutputNames)
{
    struct Case
    {
        std::string typed;
        std::string name;
        // On the console and in the configuration, when not the name itself: control bytes
        // escaped.
        std::string shown = "";
    };
    std::vector<Case> const cases = {
        {"dir", "dir/linux.qorva"},
        {"dir/", "dir/linux.qorva"},
        {"out.txt", "out.txt.qorva"},
        {"kept.qorva", "kept.qorva"},
        {"o\x1b[2Jut", "o\x1b[2Jut.qorva", "o\\x1B[2Jut.qorva"},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        ::mkdir(run.Directory().File("dir").c_str(), 0700);
        WriteWholeFile(run.Directory().File("kept.qorva"), "earlier output");
        StartAtMenu(run);
        run.Type("2");
        run.Expect("\nNew output filename:");
        run.Type("missing/x\n");
        run.Expect("Unable to create the file 'missing/x.qorva'.  Check permissions and the path.\n");
        run.Expect("\nNew output filename:");
        run.Type(c.typed + "\n");
        std::string const shown = c.shown.empty() ? c.name : c.shown;
        run.Expect("Output filename changed to '" + shown + "'\n");
        run.ExpectMenu();
        run.Type("8");
        EXPECT_EQ(run.Status(), 0);
        EXPECT_NE(run.Screen().rfind("(currently " + shown + ")"), std::string::npos);
        EXPECT_NE(SavedConfiguration(run).find(Saved("QorvaFile", shown)), std::string::npos)
            << SavedConfiguration(run);
        // The check never removes or empties a file that was there.
        EXPECT_EQ(ReadWholeFile(run.Directory().File("kept.qorva")), "earlier output");
        EXPECT_NE(::access(run.Directory().File(c.name).c_str(), F_OK) == 0, c.name != "kept.qorva");
    }
}

TEST(InteractiveProgram, SessionHours)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> refused;
        std::string accepted;
        int hours;
        std::string rangeText;
    };
    std::vector<Case> const cases = {
        {{}, {"3", "25", "abc"}, "12abc", 12, "The session must be between 4 hours and 24 hours.\n"},
        {{"-e"}, {"169", "3"}, "25", 25, "The session must be between 4 hours and 168 hours (1 week).\n"},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        StartAtMenu(run, c.arguments);
        run.Type("3");
        for (std::string const& wrong : c.refused) {
            run.Expect("(default is 24):");
            run.Type(wrong + "\n");
            run.Expect(c.rangeText);
        }
        run.Expect("(default is 24):");
        run.Type(c.accepted + "\n");
        run.Expect("The session duration has been set to " + std::to_string(c.hours) + " hours.\n\n");
        run.ExpectMenu();
        run.Type("8");
        EXPECT_EQ(run.Status(), 0);
        EXPECT_NE(SavedConfiguration(run).find(Saved("DurationHours", std::to_string(c.hours))),
                  std::string::npos);
    }
}

// A smoke run's ten minutes are not the user's hours: the file keeps 24.
TEST(InteractiveProgram, ASmokeRunSavesTheUsersHours)
{
    CollectorProgram run;
    StartAtMenu(run, {"-s"});
    run.Type("3");
    run.Expect("(default is 24):");
    run.Type("\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    EXPECT_NE(SavedConfiguration(run).find(Saved("DurationHours", "24")), std::string::npos)
        << SavedConfiguration(run);
}

TEST(InteractiveProgram, InvalidConfigurationsAreRefusedWithTheFirstFailedCheck)
{
    struct Case
    {
        std::string xml;
        std::string error;
    };
    std::string const local = "<Target Type=\"local\"/>";
    std::vector<Case> const cases = {
        {"<ostiv version=\"1.1\"><Session/></ostiv>", "No targets."},
        {"<ostiv version=\"\"><Session/>" + local + "</ostiv>", "ostiv element is missing required version attribute."},
        {"<ostiv version=\"2.0\"><Session/>" + local + "</ostiv>",
         "OSTIV_Configuration.xml is an unsupported version '2.0'"},
        {"<ostiv version=\"1\"><Session/>" + local + "</ostiv>", "OSTIV_Configuration.xml has invalid version '1'."},
        {"<ostiv version=\"1.1\"><Session/><Target/></ostiv>", "A configured target has no Type field."},
        {"<ostiv version=\"1.1\"><Session/><Target Type=\"linux\"/></ostiv>",
         "A configured target has no Address field."},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        WriteWholeFile(run.Directory().File(ConfigurationName), c.xml);
        run.StartWithMetaFile({"-a", "-n"});
        EXPECT_EQ(run.Status(), 1) << c.xml;
        EXPECT_TRUE(run.TraceHas("[ERROR] " + c.error)) << c.xml;
        EXPECT_TRUE(run.TraceHas("[ERROR] OSTIV_Configuration.xml is invalid."));
        EXPECT_NE(run.Screen().find("The Brenvale_Configuration.xml file format is not valid."), std::string::npos);
    }
}

// A file others could have written is not replayed: its command line would run unasked.
TEST(InteractiveProgram, AConfigurationWritableByOthersIsNotReplayed)
{
    CollectorProgram run;
    std::string const marker = run.Directory().File("marker");
    std::string const file = run.Directory().File(ConfigurationName);
    WriteWholeFile(file, "<ostiv version=\"1.1\"><Session/><Target Type=\"linux\"><Address>h</Address><CommandLine>ssh "
                         "-o ProxyCommand='touch " +
                             marker + "' h</CommandLine></Target></ostiv>");
    ::chmod(file.c_str(), 0666);
    run.StartWithMetaFile({"-a", "-n"});
    EXPECT_EQ(run.Status(), 1);
    EXPECT_TRUE(run.TraceHas("it is not replayed."));
    EXPECT_NE(run.Screen().find("The Brenvale_Configuration.xml file format is not valid."), std::string::npos);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

// Durations, output name and flags come from the file; the first change saves them back.
TEST(InteractiveProgram, AReplayedConfigurationAppliesItsSettingsAndSavesThemBack)
{
    CollectorProgram run;
    StartReplaying(run, "<ostiv version=\"0.9\"><Session><IncludeInstalledApps>false</IncludeInstalledApps>"
                        "<DurationHours>1</DurationHours><DurationDays>2</DurationDays><QorvaFile>out</QorvaFile>"
                        "<IgnoreDuplicates>true</IgnoreDuplicates></Session><Target Type=\"local\"/></ostiv>");
    run.ExpectMenu();
    std::string const screen = run.Screen();
    EXPECT_NE(screen.find("(currently out.qorva)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(currently 49 hours)"), std::string::npos) << screen;
    EXPECT_NE(::access(run.Directory().File(ConfigurationName).c_str(), F_OK), -1);
    // The failed local host was the last: the replay is over and the menu saves again.
    run.Type("3");
    run.Expect("(default is 24):");
    run.Type("\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    std::string const saved = SavedConfiguration(run);
    EXPECT_NE(saved.find(Saved("DurationHours", "49")), std::string::npos) << saved;
    EXPECT_NE(saved.find(Saved("QorvaFile", "out.qorva")), std::string::npos) << saved;
    EXPECT_NE(saved.find(Saved("IgnoreDuplicates", "true")), std::string::npos) << saved;
    EXPECT_NE(saved.find(Saved("WebService", "false")), std::string::npos) << saved;
    EXPECT_EQ(saved.find(Saved("IncludeInstalledApps", "false")), std::string::npos) << saved;
    EXPECT_EQ(Count(run.Trace(), "Error during interactive mode based on previous configuration."), 1);
}

// Key 5 without ssh on PATH, and an automated replay of a remote host without ssh: never a stall.
TEST(InteractiveProgram, NoSshOnThePath)
{
    CollectorProgram run;
    run.StartWithMetaFile({"-n"}, {"PATH=/nonexistent"});
    run.Answer("yes");
    run.Answer("yes");
    run.ExpectMenu();
    run.Type("5");
    run.Expect("Error:  Was not able to locate 'ssh' on this machine.\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);

    CollectorProgram automated;
    WriteWholeFile(automated.Directory().File(ConfigurationName),
                   "<ostiv version=\"1.1\"><Session/><Target Type=\"linux\"><Address>h</Address>"
                   "<CommandLine>ssh h</CommandLine></Target></ostiv>");
    automated.StartWithMetaFile({"-a", "-n"}, {"PATH=/nonexistent"});
    EXPECT_EQ(automated.Status(), 2);
    EXPECT_TRUE(automated.TraceHas("[INFO ] Error during automated mode.  Exiting..."));
}

TEST(InteractiveProgram, EndOfInputCancelsAddingARemoteHost)
{
    CollectorProgram run;
    StartAtMenu(run);
    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type("\x04");
    run.Expect("\nAdd remote server canceled.\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// Key 5 with the loopback sshd: the login is relayed, the host discovered (no disks in this
// build) and the menu comes back; a host whose login fails is removed after a pause.
// A server whose host shows no disk, as the local one does to these runs: each discovery ends
// at once with no disk found.
SshServer::Options DisklessHost()
{
    SshServer::Options options;
    options.withoutBlockDevices = true;
    return options;
}

TEST(InteractiveRemote, AHostAddedByItsSshCommandLineIsDiscoveredAndAFailedLoginRemovesIt)
{
    SshServer server(DisklessHost());
    CollectorProgram run;
    StartAtMenu(run);
    run.Type("5");
    run.Expect(" will be used.\n");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type(server.SshCommandText() + "\n");
    run.ExpectMenu();
    EXPECT_TRUE(run.WaitForTrace("Gathering information from"));

    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type("ssh -F /dev/null -o BatchMode=yes -o ConnectTimeout=5 -p 9 127.0.0.1\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    std::string const screen = run.Screen();
    EXPECT_EQ(Count(screen, "0 server(s) and 0 disk(s).\n"), 3) << screen;
}

// The last replayed host fails: the replay is over, so a host added afterwards is handled as a
// new one (never through the replay's questions).
// Replays one remote target on a closed loopback port, which fails, then adds the server's host
// from the menu (key 5).
void ReplayAClosedHostThenAdd(CollectorProgram& run, SshServer& server)
{
    StartReplaying(run, std::string("<ostiv version=\"1.1\"><Session/>") + ClosedHostTarget + "</ostiv>");
    run.Expect("Connecting to remote server 'closed'... \n");
    run.ExpectMenu();
    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type(server.SshCommandText() + "\n");
}

// A saved host name holding terminal escapes (as a host's root may name it): the console shows
// them as \xNN in "Connecting to remote server" and never sends them to the terminal.
TEST(InteractiveRemote, AReplayedHostNameWithTerminalEscapesIsShownEscaped)
{
    CollectorProgram run;
    StartReplaying(run, "<ostiv version=\"1.1\" escapes=\"backslash\"><Session/><Target Type=\"linux\"><Address>"
                        "h\\x1B]0;pwned\\x07-\\x1B[2J-</Address><CommandLine>ssh -F /dev/null -o BatchMode=yes -p 9 "
                        "127.0.0.1</CommandLine></Target></ostiv>");
    run.Expect("Connecting to remote server 'h\\x1B]0;pwned\\x07-\\x1B[2J-'... \n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    std::string const screen = run.Screen();
    EXPECT_EQ(screen.find_first_of("\x1b\x07"), std::string::npos) << screen;
}

TEST(InteractiveRemote, AfterTheLastReplayedHostFailsTheMenuAddsHostsAsNew)
{
    SshServer server(DisklessHost());
    CollectorProgram run;
    ReplayAClosedHostThenAdd(run, server);
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Trace(), "Error during interactive mode based on previous configuration."), 1);
    EXPECT_TRUE(run.TraceHas("No more targets.  Showing user standard menu."));
}

} // namespace
} // namespace Qorva::Test

namespace Qorva::Test {
namespace {

// This machine's disks as /sys/block shows them: the devices with a size, but not the virtual
// ones (loop, zram, device-mapper), which the collector leaves out.
std::vector<std::string> LocalDisks()
{
    std::vector<std::string> disks;
    for (auto const& entry : std::filesystem::directory_iterator("/sys/block")) {
        std::string const path = std::filesystem::canonical(entry.path()).string();
        std::string const size = ReadWholeFile(entry.path().string() + "/size");
        if (path.find("/virtual/") == std::string::npos && std::strtoull(size.c_str(), nullptr, 10) > 0)
            disks.push_back(entry.path().filename().string());
    }
    std::sort(disks.begin(), disks.end());
    return disks;
}

// Answers yes to each disk offered; the first may come after a whole discovery.
void TakeOfferedDisks(CollectorProgram& run, size_t disks)
{
    for (size_t shown = 0; shown < disks; ++shown) {
        run.Expect("Would you like to monitor this disk during the session (yes/no)?", CollectorProgram::RemotePatience);
        run.Type("yes\n");
    }
}

// The host name the collector lists the local host's disks under.
std::string LocalHostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Discovery on this machine: each disk is offered, the first taken names the output after the
// host, the disk keys open, and a removal is saved at once.
TEST(InteractiveLocalDisks, DisksAreOfferedTakenAndARemovalIsSaved)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    std::string const host = LocalHostName();
    CollectorProgram run;
    run.localDisks = true;
    StartAtMenuAfter(run, [&] {
        run.Expect("Identified " + std::to_string(disks.size()) + " physical disks on server '" + host + "'.\n",
                   CollectorProgram::RemotePatience);
        TakeOfferedDisks(run, disks.size());
    });
    std::string const screen = run.Screen();
    std::vector<std::string> offered;
    for (size_t at = screen.find("\nPhysical disk identified: "); at != std::string::npos;
         at = screen.find("\nPhysical disk identified: ", at + 1)) {
        size_t const begin = screen.find(": ", at) + 2;
        offered.push_back(screen.substr(begin, screen.find('\n', begin) - begin));
    }
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, disks) << screen;
    for (std::string const& disk : disks)
        EXPECT_NE(screen.find("\nDisk " + disk + " added to monitoring list.\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(currently " + host + ".qorva)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(1)  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("(7)  Remove a disk"), std::string::npos) << screen;
    std::string const discovered = SavedConfiguration(run);

    // Key 7, cancelled with a blank line, changes nothing.
    run.Type("7");
    run.Expect("Index..Machine");
    run.Type("\n");
    run.Expect("No disk was removed.\n");
    run.ExpectMenu();
    EXPECT_EQ(SavedConfiguration(run), discovered);

    run.Type("7");
    run.Expect("Index..Machine");
    run.Type("0\n");
    run.Expect(" removed from list.\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(Count(run.Screen(), Unexpected), 0) << run.Screen();
    std::string const saved = SavedConfiguration(run);
    EXPECT_NE(discovered.find("<ostivconfig:Target Type=\"local\">"), std::string::npos) << discovered;
    EXPECT_NE(saved, discovered);
    // The host's only disk gone, the host goes with it.
    if (disks.size() == 1) {
        EXPECT_EQ(saved.find("<ostivconfig:Target"), std::string::npos) << saved;
    }
}

// With -y the disks are taken unasked, and key 1 starts the session (stopped again at once).
TEST(InteractiveLocalDisks, YesToAllTakesTheDisksUnaskedAndKeyOneStartsTheSession)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    CollectorProgram run;
    run.localDisks = true;
    StartAtMenuAfter(
        run, [&] { run.Expect(" physical disks on server '", CollectorProgram::RemotePatience); }, {"-y"});
    std::string const screen = run.Screen();
    EXPECT_EQ(screen.find("Would you like to monitor this disk"), std::string::npos) << screen;
    for (std::string const& disk : disks)
        EXPECT_NE(screen.find("\nDisk " + disk + " added to monitoring list.\n"), std::string::npos) << screen;
    run.Type("1");
    EXPECT_TRUE(run.WaitForTrace("Running session...")) << run.Trace();
    run.Expect("Beginning the session.");
    // Ctrl-C at once: on a quiet machine the first poll may already be in, so the run either
    // wrote its log (status 0) or recorded nothing and wrote none (status 2).
    run.Signal(SIGINT);
    int const status = run.Status();
    bool wroteLog = false;
    for (auto const& entry : std::filesystem::directory_iterator(run.Directory().Path()))
        wroteLog = wroteLog || entry.path().extension() == ".qorva";
    EXPECT_EQ(status, wroteLog ? 0 : 2) << run.Screen();
    EXPECT_EQ(Count(run.Screen(), Unexpected), 0) << run.Screen();
}

// The program at open-file limits too low for it, up to enough: each run either reaches the menu
// with this machine's disks and quits with status 0, or ends with a failure status naming the
// limit, never blaming the devices, the configuration or the connection.
TEST(InteractiveLocalDisks, ARunShortOfDescriptorsWorksOrNamesTheOpenFileLimit)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    std::string const identified = "Identified " + std::to_string(disks.size()) + " physical disks on server '";
    ForEachOpenFileLimit([&](unsigned long limit) {
        CollectorProgram run;
        run.localDisks = true;
        run.openFileLimit = limit;
        run.StartWithMetaFile({"-n", "-y"});
        bool const atMenu = run.ExpectUnlessEnded(CollectorProgram::YesNo) && (run.Type("yes\n"), true) &&
                            run.ExpectUnlessEnded(CollectorProgram::YesNo) && (run.Type("yes\n"), true) &&
                            run.ExpectUnlessEnded(" (8)  Quit.\n", CollectorProgram::RemotePatience);
        if (atMenu)
            run.Type("8");
        int const status = run.Status();
        std::string const screen = run.Screen();
        if (atMenu && status == 0) {
            EXPECT_NE(screen.find(identified), std::string::npos) << screen;
            EXPECT_EQ(screen.find("Failed to detect any devices"), std::string::npos) << screen;
            return;
        }
        EXPECT_NE(status, 0) << screen;
        ExpectTheOpenFileLimitNamed(screen, limit);
    });
}

// The last replayed host fails: a host then added from the menu is a new one, so its disks are
// offered (never taken unasked, as the replay takes its own) and its answer is saved.
TEST(InteractiveRemote, AfterTheLastReplayedHostFailsTheDisksOfAHostAddedFromTheMenuAreOffered)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    SshServer server;
    CollectorProgram run;
    ReplayAClosedHostThenAdd(run, server);
    TakeOfferedDisks(run, disks.size());
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    std::string const screen = run.Screen();
    for (std::string const& disk : disks)
        EXPECT_NE(screen.find("\nDisk " + disk + " added to monitoring list.\n"), std::string::npos) << screen;
    EXPECT_EQ(Count(run.Trace(), "Error during interactive mode based on previous configuration."), 1);
    // Saved as a new discovery: the file now names the added host, no longer the failed one.
    std::string const saved = SavedConfiguration(run);
    EXPECT_NE(saved.find("<ostivconfig:Target Type=\"linux\">"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("closed"), std::string::npos) << saved;
}

// A host reached under a name that is not UTF-8 (an ssh alias of the loopback server): the
// saved file stays well-formed, and a later run replays that very host.
TEST(InteractiveRemote, AHostSavedUnderANameThatIsNotUtf8IsReplayed)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    SshServer server;
    std::string const alias = "h\xE9st-\xFF";
    SshClientOptions options;
    options.extraOptions = {"-o", "HostName=127.0.0.1"};
    std::string command = server.SshCommandText(options);
    size_t const destination = command.rfind("@127.0.0.1");
    ASSERT_NE(destination, std::string::npos) << command;
    command.replace(destination + 1, std::string("127.0.0.1").size(), alias);

    std::string saved;
    {
        CollectorProgram run;
        StartAtMenu(run);
        run.Type("5");
        run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
        run.Type(command + "\n");
        TakeOfferedDisks(run, disks.size());
        run.ExpectMenu();
        run.Type("8");
        EXPECT_EQ(run.Status(), 0);
        saved = SavedConfiguration(run);
    }
    EXPECT_NE(saved.find("@h\\xE9st-\\xFF</ostivconfig:CommandLine>"), std::string::npos) << saved;
    SaveAndLint("config", "non-utf8-host.xml", saved);

    CollectorProgram replay;
    StartReplaying(replay, saved);
    replay.Expect("Connecting to remote server '");
    // Logged in and discovered: the host of the saved command line answered with its disks.
    replay.Expect("\nThe following disks will be monitored:\n", CollectorProgram::RemotePatience);
    replay.ExpectMenu();
    replay.Type("8");
    EXPECT_EQ(replay.Status(), 0);
    EXPECT_FALSE(replay.TraceHas("Error during interactive mode based on previous configuration."));
    std::string const screen = replay.Screen();
    std::string const table = screen.substr(screen.rfind("The following disks will be monitored:"));
    for (std::string const& disk : disks)
        EXPECT_NE(table.find(disk), std::string::npos) << table;
}

// Ctrl-C at the menu ends the run at once (status 1), and the ssh login goes with it as after
// key 8: no ssh child and no remote shell stay behind.
TEST(InteractiveRemote, CtrlCAtTheMenuClosesTheRemoteLogin)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    SshServer server;
    ASSERT_EQ(server.SessionCount(), 0) << "a new server starts without sessions";
    CollectorProgram run;
    StartAtMenu(run, {"-y"});
    run.Type("5");
    run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
    run.Type(server.SshCommandText() + "\n");
    run.Expect(" physical disks on server '", CollectorProgram::RemotePatience);
    run.ExpectMenu();
    // The host's disks came over the login: it is open.
    EXPECT_GE(server.SessionCount(), 1);
    run.Type("\x03");
    // Closing the login may take the close's whole bounded wait on a loaded machine.
    EXPECT_EQ(run.Status(CollectorProgram::RemotePatience), 1);
    EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting."));
    EXPECT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience)) << server.SessionCount() << " sessions\n" << run.TraceTail();
}

// A replay whose first host fails names it in the question (by its address, as it never logged
// in); the local host's discovery is announced as a remote one's, and the table after the replay
// shows the label the local host was saved under, not its own name.
TEST(InteractiveLocalDisks, AReplayNamesAFailedHostAndListsTheSavedLabel)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    std::string const host = LocalHostName();
    CollectorProgram run;
    run.localDisks = true;
    StartReplaying(run, std::string("<ostiv version=\"1.1\"><Session/>") + ClosedHostTarget +
                            "<Target Type=\"local\"><MachineRelabel Machine=\"" + host +
                            "\" Label=\"saved-label\"/></Target></ostiv>");
    run.Expect("Connecting to remote server 'closed'... \n");
    run.Expect("Press any key to continue.");
    run.Type(" ");
    run.Expect("Would you like to ignore server closed and continue (yes/no)?");
    run.Type("yes\n");
    run.Expect("Please wait as Brenvale gathers disk configuration...\n");
    run.Expect("\nThe following disks will be monitored:\n", CollectorProgram::RemotePatience);
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
    std::string const screen = run.Screen();
    std::string const table = screen.substr(screen.rfind("The following disks will be monitored:"));
    for (std::string const& disk : disks) {
        std::string label = "saved-label";
        label.resize(40, ' ');
        EXPECT_NE(table.find("\n" + label + disk), std::string::npos) << table;
    }
    EXPECT_EQ(table.find(host), std::string::npos) << table;
}

// The sshd host is this machine under its own name: its disks are refused as duplicates while
// the local host keeps that name, and offered once the local host is renamed.
TEST(InteractiveRemote, TheSameHostsDisksAreRefusedUntilTheLocalHostIsRenamed)
{
    std::vector<std::string> const disks = LocalDisks();
    ASSERT_FALSE(disks.empty()) << "this machine shows no disk in /sys/block";
    std::string const host = LocalHostName();
    std::string const count = std::to_string(disks.size());
    SshServer server;
    CollectorProgram run;
    run.localDisks = true;
    StartAtMenuAfter(run, [&] {
        TakeOfferedDisks(run, disks.size());
    });
    auto addServer = [&] {
        run.Type("5");
        run.Expect("Enter the SSH command line you would use to connect to the remote machine:\n");
        run.Type(server.SshCommandText() + "\n");
    };
    addServer();
    run.ExpectMenu();
    std::string screen = run.Screen();
    for (std::string const& disk : disks) {
        EXPECT_NE(screen.find("WARNING: You are already monitoring a " + host + " " + disk + "!\n"), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("\n" + disk + " will be ignored.\n"), std::string::npos) << screen;
    }
    EXPECT_EQ(Count(screen, "Would you like to monitor this disk"), static_cast<int>(disks.size())) << screen;
    EXPECT_EQ(Count(screen, "1 server(s) and " + count + " disk(s).\n"), 2) << screen;

    run.Type("6");
    run.Expect("click enter to cancel:\n");
    run.Type("0\n");
    run.Expect("Enter the new name (or press return to cancel):");
    run.Type("renamed\n");
    run.Expect("The server '" + host + "' has been renamed 'renamed'.\n");
    run.ExpectMenu();

    addServer();
    TakeOfferedDisks(run, disks.size());
    run.Expect("2 server(s) and " + std::to_string(2 * disks.size()) + " disk(s).\n");
    run.ExpectMenu();
    run.Type("8");
    EXPECT_EQ(run.Status(), 0);
}

} // namespace
} // namespace Qorva::Test
