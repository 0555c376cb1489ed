// The interactive discovery in-process: the output name and the sudo prompt, with test targets
// through the real manager.
#include <atomic>
#include <chrono>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/Secret.h"
#include "Support/CapturingTrace.h"
#include "Support/ConsoleCapture.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/ScriptedUnixVariant.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "Support/TestTargets.h"

namespace Qorva::Test {
namespace {

// A remote host reports its own name, and the first disk taken names the output file after it:
// whatever the host says, the file stays in the working directory.
TEST(InteractiveDiscovery, AnOutputNameFromAHostsNameStaysInTheWorkingDirectory)
{
    // A tag without the output files' key: plain output files.
    ScopedStaticState state(LogLevelDebug, Shared<OstivMetaTag>(new OstivMetaTag()));
    struct Case
    {
        std::string host;
        std::string output;
    } const cases[] = {
        {"db1", "db1.qorva"},
        {"../x", ".._x.qorva"},
        {"/etc/cron.d/job", "_etc_cron.d_job.qorva"},
        {"a//b/", "a__b_.qorva"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.host);
        StopsWorkersFirst<qorva> app;
        app.SetRunFlag(qorva::FlagYesToAll, true);
        auto* target = new TestTarget(app.GetThis(), c.host);
        app.AddTarget(NeverNullTransfer<Target>(target));
        Device& disk = target->AddDevice(target->AddMachine("m"), "sda");
        app.ProcessNewDevice(disk);
        EXPECT_EQ(Text(app._outputName), c.output);
    }
}

// Answers longer than their prompt takes are refused whole, never cut and used; a new name the log
// could not keep as typed is refused with the reason.
TEST(InteractiveConsole, OverLongAnswersAndUnkeptNamesAreRefused)
{
    ScopedStaticState state(LogLevelDebug, Shared<OstivMetaTag>(new OstivMetaTag()));
    TemporaryDirectory folder("console-answers");
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    std::string const typed = std::string(2000, 'x') + "\n" +               // the ssh command line
                              "12" + std::string(100, ' ') + "\n" + "\n" + // the hours, then a cancel
                              "0\n" + "a&b <c>\"d\n";                      // the host and its new name
    ASSERT_EQ(::write(answers[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(answers[1]);
    std::string screen;
    {
        ConsoleCapture console(folder.File("console.txt"));
        StopsWorkersFirst<qorva> app(answers[0]);
        // Nothing saved, no pause for a key.
        app.SetRunFlag(qorva::FlagConfigFromStdIn | qorva::FlagAutomate, true);
        auto* target = new TestTarget(app.GetThis(), "db1");
        app.AddTarget(NeverNullTransfer<Target>(target));
        target->AddDevice(target->AddMachine("db1"), "sda");

        EXPECT_FALSE(app.AddRemoteMachine());
        EXPECT_EQ(app.GetTargetCount(), 1);
        app.ChangeSessionDuration();
        EXPECT_EQ(app._sessionMinutes, 1440);
        app.ChangeMachineName();
        EXPECT_EQ(Text(target->GetDisplayName()), "db1");
        console.Restore();
        screen = console.Text();
    }
    ::close(answers[0]);
    EXPECT_NE(screen.find("connect to the remote machine:\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nAdd remote server canceled.\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nUnexpected response.  Please try again.\n\nEnter in the number of hours"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Leaving the session hours setting unchanged.\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("A name may hold only letters, digits, blanks and - _ . ! @ # $ % ^ * ( ) + = ? / : ;\n"
                          "The server will still be refered to as 'db1'.\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("has been renamed"), std::string::npos) << screen;
}

// The scripted discovery of a recorded host asks for sudo; the app reads the answer from a
// terminal it was given, while a typist waits for echo to go off before typing.
class SudoPromptTest : public ::testing::Test
{
protected:
    SudoPromptTest()
    {
        if (openpty(&_master, &_slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        script.findResult = UnixVariant::FindNeedsSudo;
        ScriptedUnixVariant::Install(&script, {UnixVariantKind::Linux});
        RecordedHostFolder(folder.Path()).Host("db1");
    }
    ~SudoPromptTest() override
    {
        ScriptedUnixVariant::Install(nullptr, {UnixVariantKind::Linux});
        close(_master);
        close(_slave);
    }

    // Answers the prompt with `typed` (nullopt: ends the input) once echo is off, runs the
    // app's sudo step for the host, and waits for the host to go on (one more continuation than
    // before the call: an earlier case's does not count). What the terminal showed comes back.
    std::string Answer(qorva& app, RecordedHost& host, std::optional<std::string> const& typed)
    {
        int const continuesBefore = script.CallCount("ContinueFindDevices");
        std::thread typist([&] {
            if (app.IsRunFlagSet(qorva::FlagAutomate))
                return;
            termios settings{};
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (::tcgetattr(_master, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            echoWasOff = (settings.c_lflag & ECHO) == 0;
            std::string const text = typed ? *typed + "\n" : std::string("\x04");
            if (::write(_master, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                ADD_FAILURE() << "typing failed";
        });
        app.OnRequestSudo(NeverNull<Target>(&host));
        typist.join();
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (script.CallCount("ContinueFindDevices") == continuesBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string shown;
        char buffer[4096];
        for (;;) {
            pollfd ready{_master, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                break;
            ssize_t const count = ::read(_master, buffer, sizeof buffer);
            if (count <= 0)
                break;
            shown.append(buffer, static_cast<size_t>(count));
        }
        return shown;
    }

    int Console() const { return _slave; }
    bool EchoOn() const
    {
        termios settings{};
        return ::tcgetattr(_master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    UnixScript script;
    TemporaryDirectory folder{"sudoprompt"};
    std::atomic<bool> echoWasOff{false};

private:
    int _master = -1;
    int _slave = -1;
};

TEST_F(SudoPromptTest, ThePasswordIsReadWithEchoOffAndReachesOnlyTheHost)
{
    std::string const password = "Pw-" + std::to_string(::getpid()) + "-x";
    struct Case
    {
        std::string name;
        bool automate;
        std::optional<std::string> typed;
        bool skip;
    } const cases[] = {
        {"a password", false, password, false},
        {"a blank answer skips sudo", false, std::string(), true},
        {"end of input skips sudo", false, std::nullopt, true},
        {"-a never asks", true, std::nullopt, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStaticState state(LogLevelDebug, Shared<OstivMetaTag>(new OstivMetaTag()));
        script.skipSudoSeen = false;
        StopsWorkersFirst<qorva> app(Console());
        app.SetRunFlag(qorva::FlagAutomate, c.automate);
        auto* host = new RecordedHost(app.GetThis(), folder.Path());
        app.AddTarget(NeverNullTransfer<Target>(host));
        int const continuesBefore = script.CallCount("ContinueFindDevices");
        std::string const shown = Answer(app, *host, c.typed);
        ASSERT_EQ(script.CallCount("ContinueFindDevices"), continuesBefore + 1);
        EXPECT_EQ(script.skipSudoSeen.load(), c.skip);
        if (!c.automate) {
            EXPECT_TRUE(echoWasOff.load());
            EXPECT_TRUE(state.Trace().Contains("Prompting for sudo credentials..."));
        } else {
            EXPECT_TRUE(state.Trace().Contains("Skipping sudo in non-interactive mode."));
        }
        EXPECT_TRUE(EchoOn());
        EXPECT_EQ(shown.find(password), std::string::npos) << shown;
        EXPECT_FALSE(state.Trace().Contains(password));
        if (!c.skip) {
            Secret stored(host->_sudoPassword);
            stored.Decrypt();
            EXPECT_EQ(Text(stored), password);
        }
    }
}

} // namespace
} // namespace Qorva::Test
