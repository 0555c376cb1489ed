/*
 * Checks the switch lookups twice: on argument lists built in memory, and in a probe process that
 * reads its own command line. RunProbe starts that program and turns its output into a map from
 * switch name to findings, which the process tests compare as whole texts. A change to the probe's
 * output format therefore needs the same change in the expected strings here.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Framework/CommandLine.h"
#include "Support/Subprocess.h"

namespace Qorva {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, MatchesEveryPrefixAndLetterCase)
{
    struct Case
    {
        std::string arg;
        bool matches;
    };
    // One or two dashes or a single slash may stand before the name, and the name must be followed
    // by '=' or the end. So "metafiles" is too long, "meta" too short, and a third dash counts as
    // part of the name.
    std::vector<Case> cases = {
        {"metafile=m.xml", true},
        {"-metafile=m.xml", true},
        {"--metafile=m.xml", true},
        {"/metafile=m.xml", true},
        {"--MetaFile=m.xml", true},
        {"/METAFILE", true},
        {"metafile", true},
        {"metafiles=m.xml", false},
        {"---metafile=m.xml", false},
        {"meta", false},
        {"", false},
        {"-", false},
        {"x-metafile", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ContainsArg(Args{"prog", c.arg}, "metafile", false), c.matches) << c.arg;
}

TEST(CommandLineTest, ValuesAndCaseSensitivity)
{
    // Element 0 looks like a match on purpose, and the repeated settest shows that duplicates are
    // kept in order while single lookups take the first.
    Args args = {"metafile=prog-name", "settest=A=1",        "--settest=B", "/MinLogLevel=Warn", "noraw",
                 "settest=A=1",        "-minloglevel=Debug", "metafile"};
    EXPECT_EQ(GetArgValues(args, "settest", false), (Args{"A=1", "B", "A=1"}));
    EXPECT_EQ(GetArgValue(args, "settest", false), "A=1");
    EXPECT_EQ(GetArgByName(args, "settest", false), "settest=A=1");
    // Element 0 is the program, never a switch.
    EXPECT_EQ(GetArgValue(args, "metafile", false), "");
    EXPECT_TRUE(ContainsArg(args, "metafile", false));
    EXPECT_EQ(GetArgValue(args, "MinLogLevel", false), "Warn");
    // Ignoring case, both spellings match and the first wins; with case, each spelling finds only
    // its own entry.
    EXPECT_EQ(GetArgValues(args, "MinLogLevel", true), (Args{"Warn"}));
    EXPECT_EQ(GetArgValues(args, "minloglevel", true), (Args{"Debug"}));
    EXPECT_EQ(GetArgValue(args, "absent", false), "");
    EXPECT_EQ(GetArgByName(args, "absent", false), "");
    EXPECT_TRUE(GetArgsByName(Args{"noraw"}, "noraw", false).empty());
    // An empty list has no program element to skip, and must still give an empty result.
    EXPECT_TRUE(GetArgsByName(Args{}, "noraw", false).empty());
    // The value starts after the first '=', so later ones belong to it; without any '=' it is
    // empty.
    EXPECT_EQ(GetArgValue(std::string("a=b=c")), "b=c");
    EXPECT_EQ(GetArgValue(std::string("abc")), "");
}

// Keys each line by the text before its first blank. A line without a blank becomes a key with an
// empty value, and a repeated key keeps the last line.
std::map<std::string, std::string> RunProbe(Args const& switches)
{
    Args argv = {QORVA_SWITCH_PROBE};
    argv.insert(argv.end(), switches.begin(), switches.end());
    std::istringstream out(::Qorva::Test::RunCommandOrThrow(argv));
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(out, line)) {
        size_t blank = line.find(' ');
        lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return lines;
}

TEST(CommandLineProcessTest, ReadsTheProcessOwnSwitches)
{
    auto lines = RunProbe({"--MetaFile=m.xml", "/NORAW", "-noraw2", "settest=A=1", "settest=A=1", "---polltrace",
                           "-SoapTrace", "MinLogLevel=Warn", "", "sample=12", "anon"});
    // Eleven switches and the program make 12; the empty argument is counted as well.
    EXPECT_EQ(lines["program=CommandLineProbe"], "count=12");
    EXPECT_EQ(lines["metafile"], "contains=1 arg=[--MetaFile=m.xml] value=[m.xml] values=[m.xml]");
    // Without '=' the switch is found, yet its list of values stays empty.
    EXPECT_EQ(lines["noraw"], "contains=1 arg=[/NORAW] value=[] values=[]");
    EXPECT_EQ(lines["settest"], "contains=1 arg=[settest=A=1] value=[A=1] values=[A=1|A=1]");
    EXPECT_EQ(lines["polltrace"], "contains=0 arg=[] value=[] values=[]");
    EXPECT_EQ(lines["soaptrace"], "contains=1 arg=[-SoapTrace] value=[] values=[]");
    EXPECT_EQ(lines["MinLogLevel"], "contains=1 arg=[MinLogLevel=Warn] value=[Warn] values=[Warn]");
    EXPECT_EQ(lines["MinLogLevel/cs"], "contains=1 arg=[MinLogLevel=Warn] value=[Warn] values=[Warn]");
    EXPECT_EQ(lines["sample"], "contains=1 arg=[sample=12] value=[12] values=[12]");
    EXPECT_EQ(lines["anon"], "contains=1 arg=[anon] value=[] values=[]");
    EXPECT_EQ(lines["clustertrace"], "contains=0 arg=[] value=[] values=[]");
}

TEST(CommandLineProcessTest, CaseSensitiveLookupAndNoArguments)
{
    auto lower = RunProbe({"minloglevel=Info"});
    EXPECT_EQ(lower["MinLogLevel"], "contains=1 arg=[minloglevel=Info] value=[Info] values=[Info]");
    EXPECT_EQ(lower["MinLogLevel/cs"], "contains=0 arg=[] value=[] values=[]");

    auto none = RunProbe({});
    EXPECT_EQ(none["program=CommandLineProbe"], "count=1");
    for (auto const& [name, line] : none) {
        // The program line is the one entry that is not a switch report; rfind from position 0
        // tests for a prefix.
        if (name.rfind("program=", 0) != 0) {
            EXPECT_EQ(line, "contains=0 arg=[] value=[] values=[]") << name;
        }
    }
}

} // namespace
} // namespace Qorva
