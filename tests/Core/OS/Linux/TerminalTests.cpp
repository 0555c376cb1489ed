/*
 * Tests Terminal against a real kernel terminal made with openpty, against descriptors that are
 * not terminals, and against a terminal closed underneath it. Echo is changed through Terminal and
 * read back with a separate tcgetattr on the slave, so the checks see the device and not just what
 * the object remembers. Where log lines matter, a ScopedStaticState is created before the
 * Terminal, and SettleLog runs before its trace is read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "Core/OS/Linux/Terminal.h"
#include "Support/RecordedTerminal.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using Qorva::Test::ScopedStaticState;

// A pseudo-terminal pair; the slave stands in for the console the prompt reads from.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        if (openpty(&_master, &_slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    }
    ~PseudoTerminal()
    {
        close(_master);
        close(_slave);
    }
    int Slave() const { return _slave; }
    bool EchoOn() const
    {
        termios settings{};
        tcgetattr(_slave, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }
    // Changes the device without going through Terminal, so the object under test is not told and
    // must read the settings again to notice.
    void SetEcho(bool on)
    {
        termios settings{};
        tcgetattr(_slave, &settings);
        if (on)
            settings.c_lflag |= ECHO;
        else
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSANOW applies the change at once, so a Refresh right after it reads the new flag. The
        // other settings go back as they were read.
        tcsetattr(_slave, TCSANOW, &settings);
    }

private:
    int _master = -1;
    int _slave = -1;
};

TEST(Terminal, EchoIsSwitchedOffAndOnAndRestored)
{
    ScopedStaticState state;
    PseudoTerminal pty;
    ASSERT_TRUE(pty.EchoOn());
    Terminal terminal(pty.Slave());
    EXPECT_FALSE(terminal.HasFailed());

    terminal.DisableEcho();
    EXPECT_FALSE(pty.EchoOn());
    // Repeating the call must leave echo off; an implementation that toggled the flag would turn
    // it on here.
    terminal.DisableEcho();
    EXPECT_FALSE(pty.EchoOn());
    terminal.EnableEcho();
    EXPECT_TRUE(pty.EchoOn());

    // Someone else (the remote side of an ssh login) changes the terminal: Refresh sees it.
    pty.SetEcho(false);
    terminal.Refresh();
    EXPECT_FALSE(terminal.IsEchoOn());
    pty.SetEcho(true);
    terminal.Refresh();
    EXPECT_TRUE(terminal.IsEchoOn());

    // Echo is switched off last so that Restore has a change to undo.
    terminal.DisableEcho();
    terminal.Restore();
    EXPECT_TRUE(pty.EchoOn()) << "the settings saved at construction come back";
    EXPECT_FALSE(terminal.HasFailed());
    Qorva::Test::SettleLog(state.Trace());
    EXPECT_FALSE(state.Trace().Contains("terminal properties"));
}

TEST(Terminal, DestroyingDoesNotRestore)
{
    PseudoTerminal pty;
    {
        Terminal terminal(pty.Slave());
        terminal.DisableEcho();
    }
    EXPECT_FALSE(pty.EchoOn());
}

TEST(Terminal, NotATerminalLogsOnceAndDoesNothing)
{
    Qorva::Test::TemporaryDirectory dir("terminal");
    Qorva::Test::WriteWholeFile(dir.File("input"), "answer\n");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int file = open(dir.File("input").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);

    // A regular file and a pipe both make tcgetattr fail with ENOTTY, which is 25 on Linux. The
    // state is built anew for each descriptor, so the single expected line is counted per
    // descriptor.
    for (int descriptor : {file, pipeEnds[0]}) {
        ScopedStaticState state;
        Terminal terminal(descriptor);
        EXPECT_TRUE(terminal.HasFailed());
        terminal.DisableEcho();
        terminal.EnableEcho();
        terminal.Refresh();
        terminal.Restore();
        Qorva::Test::SettleLog(state.Trace());
        int infoLines = 0;
        for (std::string const& text : state.Trace().Texts()) {
            if (text.find("Failed to get terminal properties.  errno=25") != std::string::npos &&
                text.rfind("[INFO ] ", 0) == 0)
                ++infoLines;
            if (text.rfind("[ERROR] ", 0) == 0) {
                EXPECT_EQ(text.find("terminal propert"), std::string::npos) << text;
            }
        }
        EXPECT_EQ(infoLines, 1);
    }
    close(file);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(Terminal, TerminalThatGoesAwayStopsAfterOneError)
{
    ScopedStaticState state;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Terminal terminal(slave);
    // From here the Terminal holds a number that no longer names an open descriptor. The first
    // change fails and is logged; the two calls after it must stay silent, which gives one error
    // from three calls.
    close(slave);
    terminal.DisableEcho();
    EXPECT_TRUE(terminal.HasFailed());
    terminal.EnableEcho();
    terminal.Refresh();
    close(master);
    Qorva::Test::SettleLog(state.Trace());
    int errors = 0;
    for (std::string const& text : state.Trace().Texts())
        if (text.rfind("[ERROR] Failed to set terminal properites.  errno=", 0) == 0)
            ++errors;
    EXPECT_EQ(errors, 1);
}

} // namespace
} // namespace Qorva
