/*
 * Follows log messages from the call to the text that a CapturingTrace keeps, with the time in
 * Lines() and without it in Texts(). Labels and line layout come first, then the minimum level,
 * which each chained logger applies for itself, and the setting of that level by value or by text.
 * The last test goes through the static XTrace calls, which reach a logger only while a static
 * state such as the one of ScopedStaticState is in place.
 */
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"

using namespace Qorva;
using Qorva::Test::CapturingTrace;
using Qorva::Test::ScopedStaticState;

TEST(TraceTest, LevelLabels)
{
    struct Case
    {
        int level;
        const char* label;
    } cases[] = {{0, ""},         {1, "[DEBUG] "}, {2, "[INFO ] "}, {3, "[WARN ] "},
                 {4, "[ERROR] "}, {5, "[?????]"},  {-1, "[?????]"}};
    for (Case const& c : cases)
        EXPECT_EQ(trace_base::GetLogLevelString(c.level).std_str(), c.label) << c.level;
}

TEST(TraceTest, LineIsTimeLabelAndIndentedText)
{
    CapturingTrace trace(LogLevelInfo);
    trace.Info("first\nsecond");
    trace.Log(LogLevelNone, "always");
    trace.Warn("{0} of {1,5}", format_arguments("a", 7));
    auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // "YYYY-MM-DDTHH:MM:SSZ " with digits where the pattern has '9'.
    const std::string shape = "9999-99-99T99:99:99Z ";
    for (auto const& line : lines) {
        ASSERT_GE(line.size(), shape.size());
        for (size_t i = 0; i < shape.size(); ++i)
            EXPECT_TRUE(shape[i] == '9' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
                << line;
    }
    // The time and its blank take 21 characters. A line feed in the message is followed by 21 + 8
    // = 29 blanks, the 8 for "[INFO ] ", so "second" starts right under "first".
    EXPECT_EQ(lines[0].substr(21), "[INFO ] first\n" + std::string(29, ' ') + "second");
    EXPECT_EQ(lines[1].substr(21), "always");
    // The width in {1,5} sets 7 to the right of five columns: four blanks and the digit, after the
    // pattern's own blank.
    EXPECT_EQ(lines[2].substr(21), "[WARN ] a of     7");
}

TEST(TraceTest, MinimumLevelFiltersThisLoggerOnly)
{
    CapturingTrace parent(LogLevelInfo);
    auto* child = new CapturingTrace(LogLevelDebug);
    Shared<ITrace> childHolder(child);
    parent.ChainLogger(childHolder);
    EXPECT_EQ(child->ChainedTo(), &parent);

    parent.Debug("detail");
    // 7 is above the minimum of both loggers and passes with the unknown label, while -1 is
    // dropped by both. So the parent keeps two lines and the child, which also takes Debug, three.
    parent.Log(static_cast<LogLevel>(7), "odd");
    parent.Log(static_cast<LogLevel>(-1), "never");
    parent.Error(RuntimeException("bad"));
    EXPECT_EQ(parent.Texts().size(), 2u);
    EXPECT_EQ(parent.Texts()[0], "[?????]odd");
    EXPECT_EQ(parent.Texts()[1].rfind("[ERROR] Runtime Error: 'bad' at \r\n", 0), 0u);
    auto childTexts = child->Texts();
    ASSERT_EQ(childTexts.size(), 3u);
    EXPECT_EQ(childTexts[0], "[DEBUG] detail");

    // Switching the parent off stops its own output but not the passing on to its child.
    parent.Enabled(false);
    parent.Error("quiet here");
    EXPECT_EQ(parent.Texts().size(), 2u);
    EXPECT_EQ(child->Texts().back(), "[ERROR] quiet here");
}

TEST(TraceTest, ChainingElsewhereMovesTheLogger)
{
    CapturingTrace first, second;
    Shared<ITrace> child(new CapturingTrace());
    first.ChainLogger(child);
    // A logger has one parent at a time: chaining the child to second takes it away from first.
    second.ChainLogger(child);
    EXPECT_EQ(child->ChainedTo(), &second);
    first.Info("to first only");
    EXPECT_TRUE(static_cast<CapturingTrace*>(child.ptr())->Lines().empty());
    second.Info("to both");
    EXPECT_EQ(static_cast<CapturingTrace*>(child.ptr())->Lines().size(), 1u);

    second.UnchainLogger(child.ptr());
    EXPECT_EQ(child->ChainedTo(), nullptr);
    second.Info("to second only");
    EXPECT_EQ(static_cast<CapturingTrace*>(child.ptr())->Lines().size(), 1u);

    first.ChainLogger(Shared<ITrace>()); // empty: ignored
}

TEST(TraceTest, MinLogLevelSetting)
{
    CapturingTrace trace(LogLevelInfo);
    for (int bad : {0, 5, -2}) {
        try {
            trace.MinLogLevel(static_cast<LogLevel>(bad));
            ADD_FAILURE() << bad;
        } catch (FailedValidationException const& e) {
            EXPECT_EQ(e.getMessage().std_str(), "Attempting to ser invalid Log level " + std::to_string(bad));
        }
    }
    struct Case
    {
        const char* text;
        LogLevel level;
    } cases[] = {{" [Warn] ", LogLevelWarn}, {"\"debug\"", LogLevelDebug}, {"error", LogLevelError},
                 {"Info", LogLevelInfo},     {"", LogLevelInfo}};
    for (Case const& c : cases) {
        trace.MinLogLevel(c.text);
        EXPECT_EQ(trace.MinLogLevel(), c.level) << c.text;
    }
    // The cases leave the level at Info, which the refusal has to name; clearing first makes its
    // warning the one line counted.
    trace.Clear();
    trace.MinLogLevel("x");
    EXPECT_EQ(trace.MinLogLevel(), LogLevelInfo);
    ASSERT_EQ(trace.Texts().size(), 1u);
    EXPECT_EQ(trace.Texts()[0],
              "[WARN ] Attempting to set invalid log level x. Minimum log level wil stay at [INFO ] .");
    trace.MinLogLevel(LogLevelError);
    EXPECT_EQ(trace.Texts().back(), "MinLogLevel set to [ERROR] ");
}

TEST(TraceTest, FacadeWritesOnlyWhileAStateExists)
{
    CapturingTrace direct;
    XTrace::Info("lost");
    XTrace::Error("lost {0}", format_arguments(1));
    XTrace::Warn("lost {0,n}", FormatArgs(1));
    direct.Info("kept");
    EXPECT_EQ(direct.Texts().size(), 1u);

    ScopedStaticState state;
    // Drops what constructing the state logged, so the indices below start with the first call
    // made here.
    state.Trace().Clear();
    String name("disk");
    XTrace::Info("{0,s} has {1,n} parts", FormatArgs(name, 3));
    XTrace::Debug("{0} {1}", format_arguments("new", 2));
    XTrace::Log(LogLevelNone, "plain");
    XTrace::Error(Exception(exception_type("T"), "m"));
    auto texts = state.Trace().Texts();
    ASSERT_EQ(texts.size(), 5u); // the exception's own Info line comes first
    EXPECT_EQ(texts[0], "[INFO ] disk has 3 parts");
    EXPECT_EQ(texts[1], "[DEBUG] new 2");
    EXPECT_EQ(texts[2], "plain");
    EXPECT_EQ(texts[3].rfind("[INFO ] Throwing Exception T: 'm' at ", 0), 0u);
    EXPECT_EQ(texts[4].rfind("[ERROR] T: 'm' at ", 0), 0u);
}
