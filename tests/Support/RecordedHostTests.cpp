// The recorded host the back-end tests share: files, listings and commands answered from a
// recorded folder with its poll layers, this machine's runners for what the folder lacks, the
// access log and the connection that fails on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/Strings/String.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

// The helpers turn each answer of a host into plain text, with markers such as "<missing>" for
// failures, so a test compares one string or list per question. They ask through the shell file,
// directory and command objects the host allocates.
class RecordedHostTest : public CollectorTest
{
protected:
    RecordedHost& Host(std::string const& folder)
    {
        // A recording that cannot be loaded throws from this constructor, before AddTarget, so the
        // collector is never given a half-made host. The test keeps only the reference; it may add
        // several hosts to one collector.
        auto* host = new RecordedHost(NeverNull<TargetManager>(collector.get()), folder);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        return *host;
    }

    // The first line of the file, "<missing>" when it does not open.
    static std::string FirstLine(RecordedHost& host, std::string const& path)
    {
        // Each call opens a fresh file object, so a read starts at the first line whatever was
        // read before. Release gives up the raw pointer and the unique_ptr deletes it.
        std::unique_ptr<ShellFileBase> file(host.AllocShellFileBase().Release());
        String line;
        if (file->Open(String(path)) != 0)
            return "<missing>";
        return file->ReadLine(line) ? Text(line) : "<empty>";
    }

    // Names are kept in the order the host gives them, without sorting here, so the expected lists
    // check the order too: "Z" comes before "sda".
    static std::vector<std::string> Listing(RecordedHost& host, std::string const& path)
    {
        std::unique_ptr<ShellDirectoryBase> directory(host.AllocShellDirectoryBase().Release());
        std::vector<std::string> names;
        if (directory->Open(String(path)) != 0)
            return {"<cannot list>"};
        String name;
        while (directory->GetNextEntry(name))
            names.push_back(Text(name));
        return names;
    }

    // The result and the output lines, joined by "|".
    static std::string Script(RecordedHost& host, std::string const& text)
    {
        std::unique_ptr<ShellCommandBase> command(host.AllocShellCommandBase().Release());
        return Output(*command, command->Script(String(text), 0, readresponse_default));
    }
    static std::string Run(RecordedHost& host, std::vector<char const*> argv)
    {
        std::unique_ptr<ShellCommandBase> command(host.AllocShellCommandBase().Release());
        // Run gets no count, so the list must end with a null pointer. The vector is a copy, so
        // the caller's words stay as they were.
        argv.push_back(nullptr);
        return Output(*command, command->Run(argv[0], argv.data()));
    }
    static std::string Type(RecordedHost& host, std::string const& text, std::string const& expected)
    {
        std::unique_ptr<ShellCommandBase> command(host.AllocShellCommandBase().Release());
        return Output(*command, command->ScriptNoWapper(String(text), 1, String(expected)));
    }
    // Lines are read only after a result of 0, so a command that cannot run gives just "-1". A
    // result of 0 with the lines "cpu 3" and "cpu0 3" gives "0|cpu 3|cpu0 3"; with no lines it
    // gives "0".
    static std::string Output(ShellCommandBase& command, int result)
    {
        std::string text = std::to_string(result);
        String line;
        while (result == 0 && command.GetNextLine(line))
            text += "|" + Text(line);
        return text;
    }

    TemporaryDirectory folder{"recorded"};
};

TEST_F(RecordedHostTest, FilesAndListingsComeFromTheRecordingAndItsPollLayers)
{
    RecordedHostFolder recording(folder.Path());
    recording.Host("db1", "SunOS 5.11")
        .File("/etc/release", "Solaris 11\n")
        .File("/sys/block/sdb/size", "200\n")
        .File("/sys/block/sda/size", "100\n")
        .File("/sys/block/Z/size", "1\n")
        .Unreadable("/sys/block/sdc");
    // The layer holds just what changes at the second fetch: sda/size goes from 100 to 150 and sdb
    // disappears. Paths it doesn't name, such as sdc, are still answered from the base recording.
    RecordedHostFolder poll2 = recording.Poll(2);
    poll2.File("/sys/block/sda/size", "150\n").Gone("/sys/block/sdb");
    RecordedHost& host = Host(folder.Path());
    ASSERT_TRUE(host.Initialize());
    EXPECT_EQ(Text(host._hostName), "db1");
    EXPECT_EQ(Text(host._operatingSystem), "SunOS 5.11");

    std::unique_ptr<ShellFileBase> file(host.AllocShellFileBase().Release());
    // An unreadable path is seen in three ways: it exists, it has no read access, and opening it
    // fails.
    EXPECT_TRUE(file->DoesExist(String("/sys/block/sdc")));
    EXPECT_FALSE(file->DoesExistWithReadAccess(String("/sys/block/sdc")));
    EXPECT_EQ(FirstLine(host, "/sys/block/sdc"), "<missing>");
    // This machine's files stay out of a recording.
    EXPECT_FALSE(file->DoesExist(String("/etc/passwd")));
    EXPECT_EQ(FirstLine(host, "/etc/release"), "Solaris 11");

    // Rows 0 and 1 show the base recording before layer 2 is in force, row 2 the change, and row 3
    // that the layer stays in force at later fetches.
    struct Poll
    {
        int fetches;
        std::string sdaSize;
        std::vector<std::string> blocks;
    } const polls[] = {
        {0, "100", {"Z", "sda", "sdb", "sdc"}},
        {1, "100", {"Z", "sda", "sdb", "sdc"}},
        {2, "150", {"Z", "sda", "sdc"}},
        {3, "150", {"Z", "sda", "sdc"}},
    };
    for (Poll const& poll : polls) {
        // Fetches only move the host forward, so the rows must be in ascending order of their
        // count. Row 0 makes no fetch at all.
        while (host.Polls() < poll.fetches)
            host.Fetch(host.Polls(), DateTime());
        EXPECT_EQ(FirstLine(host, "/sys/block/sda/size"), poll.sdaSize) << poll.fetches;
        EXPECT_EQ(Listing(host, "/sys/block"), poll.blocks) << poll.fetches;
    }
    // Gone was stated for the directory /sys/block/sdb, and the file recorded beneath it vanishes
    // with it.
    EXPECT_EQ(FirstLine(host, "/sys/block/sdb/size"), "<missing>");
    // The unreadable sdc still shows up in its parent's listing, but it cannot be listed itself.
    EXPECT_EQ(Listing(host, "/sys/block/sdc"), std::vector<std::string>{"<cannot list>"});
}

TEST_F(RecordedHostTest, CommandsAnswerByTheirTextAsSent)
{
    RecordedHostFolder recording(folder.Path());
    // The order of the two "re:" keys matters. "echo x > /tmp/ostiv.42.tmp" fits both and gets
    // "made" from the narrower one, added first; "echo x > /tmp/ostiv.tmp" has no digits between
    // dots, so it falls to "any echo".
    recording.Login("alice")
        .Command("echo 'p'\\''w' | sudo -S echo passed", {"[sudo] password for alice: passed"})
        .CannotRun("dmesg")
        .Calls("cat /proc/stat", {{{"cpu 1"}}, std::nullopt, {{"cpu 3", "cpu0 3"}}})
        .Cycle("cat /proc/loadavg", {{{"1"}}, {{"2"}}})
        .Command("df -lPaT", {"Filesystem"})
        .Command("re:echo x > /tmp/ostiv\\.[0-9]+\\.tmp", {"made"})
        .Command("re:echo .*", {"any echo"})
        .Command("su bob\n", {"Password: "});
    recording.Poll(1).Command("dmesg", {"booted"});
    RecordedHost& host = Host(folder.Path());

    // The rows are one sequence, because Calls and Cycle answers depend on how often a command was
    // sent. /proc/stat gives its three answers and then repeats the third, while /proc/loadavg
    // gives 1, 2 and 1 again. For "type" rows, expected is the text to wait for: "PASSWORD" finds
    // "Password: " whatever the case, and "welcome" is not found, so the result is -1.
    struct Case
    {
        std::string kind;
        std::string text;
        std::string expected;
        std::string answer;
    } const cases[] = {
        {"script", "echo $USER", "", "0|alice"},
        {"script", "echo 'p'\\''w' | sudo -S echo passed", "", "0|[sudo] password for alice: passed"},
        {"script", "dmesg", "", "-1"},
        {"script", "cat /proc/stat", "", "0|cpu 1"},
        {"script", "cat /proc/stat", "", "-1"},
        {"script", "cat /proc/stat", "", "0|cpu 3|cpu0 3"},
        {"script", "cat /proc/stat", "", "0|cpu 3|cpu0 3"},
        {"run", "df -lPaT", "", "0|Filesystem"},
        {"script", "echo x > /tmp/ostiv.42.tmp", "", "0|made"},
        {"script", "echo x > /tmp/ostiv.tmp", "", "0|any echo"},
        {"script", "kolbex version", "", "0|bash: line 1: kolbex: command not found"},
        {"type", "su bob\n", "PASSWORD", "0|Password: "},
        {"type", "su bob\n", "welcome", "-1"},
        {"type", "su carol\n", "", "0|bash: line 1: su: command not found"},
        {"script", "cat /proc/loadavg", "", "0|1"},
        {"script", "cat /proc/loadavg", "", "0|2"},
        {"script", "cat /proc/loadavg", "", "0|1"},
    };
    for (Case const& c : cases) {
        // Run takes separate words, so a "run" row sends this fixed command and its text serves as
        // the failure message. A row with another command line needs its own words here.
        std::string const answer = c.kind == "script" ? Script(host, c.text)
                                   : c.kind == "run"  ? Run(host, {"df", "-lPaT"})
                                                      : Type(host, c.text, c.expected);
        EXPECT_EQ(answer, c.answer) << c.text;
    }
    // One fetch brings layer 1 into force, and dmesg, which could not run in the base recording,
    // now answers.
    host.Fetch(1, DateTime());
    EXPECT_EQ(Script(host, "dmesg"), "0|booted");
    std::vector<std::string> const log = host.CommandLog();
    // The 17 rows and the dmesg after the fetch make 18 entries; commands that answered -1 count
    // as well.
    ASSERT_EQ(log.size(), 18u);
    EXPECT_EQ(log[0], "script: echo $USER");
    EXPECT_EQ(log[7], "run: df -lPaT");
    EXPECT_EQ(log[10], "script (unrecorded): kolbex version");
    // The line feed is logged as a backslash and an "n", so an entry stays on one line.
    EXPECT_EQ(log[11], "type: su bob\\n");
    EXPECT_EQ(log[13], "type (unrecorded): su carol\\n");
}

TEST_F(RecordedHostTest, WhatTheFolderLacksComesFromThisMachine)
{
    // A folder with commands only: this machine's files.
    RecordedHostFolder(folder.Path() + "/commands").Command("hostname", {"recorded"});
    // The folder's constructor made root/, which would limit the host to recorded files. Without
    // it, files come from this machine while the recorded command still answers.
    std::filesystem::remove_all(folder.Path() + "/commands/root");
    RecordedHost& commandsOnly = Host(folder.Path() + "/commands");
    // The text differs between machines, so the test asks only that the file opens.
    EXPECT_NE(FirstLine(commandsOnly, "/proc/version"), "<missing>");
    EXPECT_EQ(Script(commandsOnly, "hostname"), "0|recorded");

    // No folder at all: this machine's host name, files and shell.
    RecordedHost& live = Host("");
    ASSERT_TRUE(live.Initialize());
    char name[256] = {};
    // The zeroed buffer and the size less one keep the name terminated even if it is cut short.
    gethostname(name, sizeof name - 1);
    EXPECT_EQ(Text(live._hostName), name);
    EXPECT_TRUE(live._operatingSystem.IsNull());
    // Standard error stays apart, as the local runner keeps it: its first line is the outcome's.
    EXPECT_EQ(Script(live, "echo a; echo b >&2"), "0|a");
    {
        std::unique_ptr<ShellCommandBase> command(live.AllocShellCommandBase().Release());
        // A result of 0 says the script ran; its own exit status, 4, is found in LastOutcome.
        ASSERT_EQ(command->Script(String("echo a; echo b >&2; exit 4"), 0, readresponse_default), 0);
        // The 0 makes Output read the lines to their end before the outcome is looked at; the text
        // itself is not needed.
        Output(*command, 0);
        EXPECT_TRUE(command->LastOutcome().known);
        EXPECT_EQ(command->LastOutcome().status, 4);
        EXPECT_EQ(command->LastOutcome().firstErrorLine, "b");
    }
    EXPECT_EQ(Listing(live, "/proc/self/fdinfo").empty(), false);
    // The local shell has no raw-text mode.
    EXPECT_EQ(Type(live, "su bob\n", "password"), "-1");
    // Each host keeps its own log, so the "hostname" sent to the other host is absent. Without a
    // folder, commands aren't marked as unrecorded.
    EXPECT_EQ(live.CommandLog(), (std::vector<std::string>{"script: echo a; echo b >&2", "script: echo a; echo b >&2; exit 4",
                                                           "type: su bob\\n"}));
}

TEST_F(RecordedHostTest, TheConnectionFailsFromTheNthAccessOn)
{
    RecordedHostFolder recording(folder.Path());
    recording.Login("alice").File("/etc/debian_version", "12\n");
    RecordedHost& host = Host(folder.Path());
    // Scripts and file opens count as accesses, connection checks do not. The script is access 1,
    // the first open is 2, and the second open is 3 and fails. The check just before that open
    // still passes, as nothing has been lost yet.
    host.FailFromAccess(3);
    EXPECT_TRUE(host.CheckConnectionStatus());
    EXPECT_EQ(Script(host, "echo $USER"), "0|alice");
    EXPECT_EQ(FirstLine(host, "/etc/debian_version"), "12");
    EXPECT_TRUE(host.CheckConnectionStatus());
    EXPECT_EQ(FirstLine(host, "/etc/debian_version"), "<missing>");
    EXPECT_EQ(Script(host, "echo $USER"), "-1");
    EXPECT_FALSE(host.CheckConnectionStatus());
    EXPECT_EQ(host.AccessLog(), (std::vector<std::string>{"script: echo $USER", "open: /etc/debian_version",
                                                          "open (lost): /etc/debian_version",
                                                          "script (lost): echo $USER"}));
    // After the reconnect, commands answer again; the earlier limit of 3 accesses no longer
    // applies.
    host.reconnects = true;
    EXPECT_TRUE(host.Reconnect());
    EXPECT_EQ(Script(host, "echo $USER"), "0|alice");

    // This limit counts checks instead of accesses: the first passes, the second fails, and from
    // then on commands fail too.
    host.FailAfterChecks(1);
    EXPECT_TRUE(host.CheckConnectionStatus());
    EXPECT_FALSE(host.CheckConnectionStatus());
    // The log already holds entries, so it is emptied first; the empty log below then shows that
    // the lost script was not recorded.
    host.ClearAccessLog();
    host.KeepAccessLog(false);
    EXPECT_EQ(Script(host, "echo $USER"), "-1");
    EXPECT_TRUE(host.AccessLog().empty());
    host.SetClosing();
    EXPECT_TRUE(host.IsClosing());
}

TEST_F(RecordedHostTest, ABrokenRecordingFailsWhenTheHostIsMade)
{
    // The three texts break at different levels: an answer that is a bare number, a "re:" key
    // whose pattern has an unclosed group, and JSON that ends too early.
    for (std::string const& text : {std::string("{\"x\": 1}"), std::string("{\"re:(\": []}"), std::string("[")}) {
        WriteWholeFile(folder.File("commands.json"), text);
        EXPECT_THROW(Host(folder.Path()), std::runtime_error) << text;
    }
}

} // namespace
} // namespace Qorva::Test
