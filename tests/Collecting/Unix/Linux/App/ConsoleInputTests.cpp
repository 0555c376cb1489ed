// Console answers read from a pseudo-terminal given to the application object: exact words,
// long lines, end of input, and nothing read past the answer.
#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Strings/StaticString.h"
#include "Support/CapturingTrace.h"

namespace Qorva::Test {
namespace {

// A terminal in line mode; the test types on the master side, the application reads the slave.
class Terminal
{
public:
    Terminal()
    {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios settings{};
        ::tcgetattr(slave, &settings);
        settings.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    ~Terminal()
    {
        ::close(master);
        ::close(slave);
    }
    void Type(std::string const& text) { ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // What the slave side has left to read now.
    std::string Remaining()
    {
        termios settings{};
        ::tcgetattr(slave, &settings);
        termios polling = settings;
        polling.c_lflag &= static_cast<tcflag_t>(~ICANON);
        polling.c_cc[VMIN] = 0;
        polling.c_cc[VTIME] = 1;
        ::tcsetattr(slave, TCSANOW, &polling);
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(slave, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        ::tcsetattr(slave, TCSANOW, &settings);
        return text;
    }

    int master = -1;
    int slave = -1;
};

TEST(ConsoleInput, YesOrNoTakesOnlyTheExactWordsAndReadsNothingPastTheAnswer)
{
    struct Case
    {
        std::string typed;
        bool answer;
        std::string left;
    };
    std::vector<Case> const cases = {
        {"yes\nrest\n", true, "rest\n"},
        {"y\n", true, ""},
        {"no\nyes\n", false, "yes\n"},
        {"n\n", false, ""},
        {"Y\nYes\nyes \nNo\nn\nafter\n", false, "after\n"},
        // 63 characters, then "yes", on one line: one wrong answer, not a yes.
        {std::string(63, 'x') + "yes\nno\n", false, ""},
        {std::string(5000, 'y') + "\ny\n", true, ""},
        {"\nno\n", false, ""},
    };
    for (Case const& c : cases) {
        ScopedStaticState state;
        Terminal terminal;
        StopsWorkersFirst<qorva> app(terminal.slave);
        terminal.Type(c.typed);
        EXPECT_EQ(app.GetYesOrNo(StaticString("")), c.answer) << c.typed.substr(0, 80);
        EXPECT_EQ(terminal.Remaining(), c.left) << c.typed.substr(0, 80);
    }
}

TEST(ConsoleInput, EndOfInputIsNoAndNeverALoop)
{
    ScopedStaticState state;
    Terminal terminal;
    StopsWorkersFirst<qorva> app(terminal.slave);
    terminal.Type("Maybe\n\x04");
    EXPECT_FALSE(app.GetYesOrNo(StaticString("")));
    EXPECT_TRUE(state.Trace().Contains("[INFO ] End of input; taking it as no."));

    // A terminal whose other side is gone.
    ::close(terminal.master);
    terminal.master = ::open("/dev/null", O_RDONLY);
    EXPECT_FALSE(app.GetYesOrNo(StaticString("")));
    EXPECT_EQ(app.ReadKey(), -1);
}

TEST(ConsoleInput, ReadKeyTakesOneKeyWithoutALineEndAndRestoresLineMode)
{
    ScopedStaticState state;
    Terminal terminal;
    StopsWorkersFirst<qorva> app(terminal.slave);
    terminal.Type("7x");
    EXPECT_EQ(app.ReadKey(), '7');
    EXPECT_EQ(terminal.Remaining(), "x");
    termios settings{};
    ::tcgetattr(terminal.slave, &settings);
    EXPECT_NE(settings.c_lflag & ICANON, 0u);

    // ^D pressed while the key is awaited (out of line mode it arrives as a byte).
    std::future<int> key = std::async(std::launch::async, [&] { return app.ReadKey(); });
    for (int i = 0; i < 2000; ++i) {
        ::tcgetattr(terminal.slave, &settings);
        if ((settings.c_lflag & ICANON) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    terminal.Type("\x04");
    EXPECT_LT(key.get(), 0);
}

} // namespace
} // namespace Qorva::Test
