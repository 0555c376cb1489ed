// The shared state reads the process's own command line, so each case starts the probe program
// with its switches and reads back what the state made of them.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Subprocess.h"

namespace {

using Args = std::vector<std::string>;

std::map<std::string, std::string> RunReport(Args const& switches)
{
    Args argv = {QORVA_STATE_PROBE, "report"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    std::istringstream out(Qorva::Test::RunCommandOrThrow(argv));
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(out, line)) {
        size_t equals = line.find('=');
        // Console logger lines share the output; they carry no "key=" at the start.
        if (equals != std::string::npos && line.find(' ') > equals)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

char const* const NoEmbeddedTag =
    "[Runtime Error: No Config Found. Please specify config file in the arguments - i.e. --metafile=FILE]";

TEST(StaticStateSwitchTest, WithoutSwitchesNothingIsSet)
{
    auto fields = RunReport({});
    EXPECT_EQ(fields["metafile"], "[]");
    EXPECT_EQ(fields["switches"], "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:0");
    EXPECT_EQ(fields["sample"], "0");
    EXPECT_EQ(fields["flags"], "[]");
    EXPECT_EQ(fields["minlevel"], "2");
    EXPECT_EQ(fields["chained"], "[]");
    EXPECT_EQ(fields["context"], "[MainContext]");
}

TEST(StaticStateSwitchTest, PresenceSwitchesInAnyPrefixAndCase)
{
    struct Case
    {
        Args args;
        char const* switches;
    } const cases[] = {
        {{"noraw"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:1"},
        {{"/NoRaw"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:1"},
        {{"-NORAW"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:1"},
        {{"--noRaw"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:1"},
        {{"norawx", "---noraw", "no-raw"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:0"},
        {{"--PollTrace", "/soaptrace", "-ClusterTrace", "ANON", "--testtarget"},
         "polltrace:1 soaptrace:1 clustertrace:1 anon:1 testtarget:1 noraw:0"},
        // A value after "=" still counts as present.
        {{"anon=no"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:1 testtarget:0 noraw:0"},
        {{"anonymous"}, "polltrace:0 soaptrace:0 clustertrace:0 anon:0 testtarget:0 noraw:0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(RunReport(c.args)["switches"], c.switches);
    }
}

TEST(StaticStateSwitchTest, ValueSwitches)
{
    struct Case
    {
        Args args;
        char const* metafile;
        char const* sample;
        char const* flags;
    } const cases[] = {
        {{"--MetaFile=m.xml"}, "[m.xml]", "0", "[]"},
        {{"metafile"}, "[]", "0", "[]"},
        {{"/metafile=/a/b=c.xml", "metafile=second.xml"}, "[/a/b=c.xml]", "0", "[]"},
        {{"sample=12"}, "[]", "12", "[]"},
        {{"-SAMPLE=-7"}, "[]", "-7", "[]"},
        {{"sample=abc"}, "[]", "0", "[]"},
        // Every settest in order; a later one with the same name replaces the earlier text.
        {{"settest=A=1", "--settest=B", "/SetTest=A=2", "settest=AB=3"}, "[]", "0", "[A=2|B|AB=3]"},
        {{"settest=VX-1000", "settest=VX-1000"}, "[]", "0", "[VX-1000]"},
        // Values are whole, line feeds and all, and switches after them are still read.
        {{"--metafile=dir/mm\nzz", "settest=A\nB", "sample=3"}, "[dir/mm\\nzz]", "3", "[A\\nB]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto fields = RunReport(c.args);
        EXPECT_EQ(fields["metafile"], c.metafile);
        EXPECT_EQ(fields["sample"], c.sample);
        EXPECT_EQ(fields["flags"], c.flags);
    }
}

TEST(StaticStateSwitchTest, LogLevelAndChainedLoggers)
{
    struct Case
    {
        Args args;
        char const* minlevel;
        char const* warned;
        char const* chained;
    } const cases[] = {
        {{"MinLogLevel=Warn"}, "3", "0", "[]"},
        {{"--minloglevel=debug"}, "1", "0", "[]"},
        {{"/MINLOGLEVEL=[ERROR]"}, "4", "0", "[]"},
        {{"MinLogLevel="}, "2", "0", "[]"},
        {{"MinLogLevel=x"}, "2", "1", "[]"},
        {{"ConsoleLog"}, "2", "0", "[console:1:1]"},
        {{"-debuglog"}, "2", "0", "[debug:1:1]"},
        {{"--DebugLog", "/consolelog"}, "2", "0", "[console:1:1|debug:1:1]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto fields = RunReport(c.args);
        EXPECT_EQ(fields["minlevel"], c.minlevel);
        EXPECT_EQ(fields["levelwarning"], c.warned);
        EXPECT_EQ(fields["chained"], c.chained);
    }
}

TEST(StaticStateSwitchTest, ChainedLoggersWriteDebugLines)
{
    // The probe's own logger is at Info; its Debug line shows only through a chained logger.
    struct Case
    {
        Args args;
        bool shown;
    } const cases[] = {
        {{}, false},
        {{"ConsoleLog"}, true},
        {{"DebugLog"}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Args argv = {QORVA_STATE_PROBE, "report"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output = Qorva::Test::RunCommandOrThrow(argv);
        EXPECT_EQ(output.find("[DEBUG] probe debug line") != std::string::npos, c.shown) << output;
    }
}

TEST(StaticStateSwitchTest, MetaTagComesFromTheMetafileSwitchAndIsRetried)
{
    struct Case
    {
        Args args;
        std::string outcome;
    } const cases[] = {
        {{}, NoEmbeddedTag},
        {{"metafile"}, NoEmbeddedTag},
        {{"--metafile=missing.xml"}, "[Runtime Error: Config file missing.xml was not found or is invalid.]"},
        // The name whole, its line feed escaped as the console shows it.
        {{"--metafile=missing\nzz.xml"},
         "[Runtime Error: Config file missing\\x0Azz.xml was not found or is invalid.]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto fields = RunReport(c.args);
        EXPECT_EQ(fields["metatag"], c.outcome);
        // Nothing was kept from the failure: the second call fails the same way.
        EXPECT_EQ(fields["metatag-again"], c.outcome);
    }
}

TEST(StaticStateTeardownTest, LateLoggingAndThrowingAreSilent)
{
    // Each mode ends the run differently; a static destructor then logs, throws and asks the
    // state for a test flag.
    struct Case
    {
        char const* mode;
    } const cases[] = {{"late-released"}, {"late-static"}, {"late-reset"}, {"late-threads"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        Qorva::Test::CommandResult result = Qorva::Test::RunCommand({QORVA_STATE_PROBE, c.mode});
        EXPECT_TRUE(result.Succeeded()) << result.Outcome() << "\n" << result.output;
        EXPECT_NE(result.output.find("main returns\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("late: initialized=0 caught=[late throw] flags=refused\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("late facade line"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("late direct line"), std::string::npos) << result.output;
    }
}

} // namespace
