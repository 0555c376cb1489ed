// The command line in-process: which arguments are taken, and what they set.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/StaticState.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

// Runs the application's ParseArgs on command lines built in memory and compares its answer and
// the fields it leaves behind with what is expected. The first test walks a table in which each
// row pairs arguments with the resulting flags, mode, asset type and mode argument; the second
// checks options that carry text. Both put a program name in front and pass writable strings, as a
// real main would receive them. Some options also reach the process-wide StaticState, so a scoped
// state is set up before each application object.
struct Parsed
{
    bool accepted;
    uint32_t flags;
    int32_t mode;
    int32_t assetType;
    // "<null>" means no argument was stored, which differs from the empty text that "--zelvan="
    // stores.
    std::string argument;
};

struct Row
{
    std::vector<std::string> arguments;
    Parsed expected;
};

// The flags in force before any argument is read. "--packages" reduces them to FlagTrace alone and
// a later "-p" brings them back, so the order of those two matters.
constexpr uint32_t D = qorva::DefaultFlags;

TEST(ArgumentParsing, TableOfCommandLines)
{
    // A refused row still lists the flags set before the refusal: "-y --help -a" keeps
    // FlagYesToAll but never gets FlagAutomate, as parsing stops at "--help". "--strelvo" brings
    // no argument of its own, so after "--kelm=b" the "b" stays.
    std::vector<Row> const rows = {
        {{}, {true, D, 0, 0, "<null>"}},
        {{"-", "x", ""}, {true, D, 0, 0, "<null>"}},
        {{"-ay"}, {true, D | qorva::FlagAutomate | qorva::FlagYesToAll, 0, 0, "<null>"}},
        {{"-ceilnstuy"},
         {true,
          D | qorva::FlagConfigFromStdIn | qorva::FlagExtended | qorva::FlagIgnoreDuplicates |
              qorva::FlagLogWebService | qorva::FlagNoWebService | qorva::FlagSmoke | qorva::FlagUncompressed |
              qorva::FlagYesToAll,
          0, 0, "<null>"}},
        {{"--automate", "--extended", "--smoke", "--yestoall", "--ignoreduplicates", "--nowebservice",
          "--logwebservice", "--noraw", "--uncompressed", "--config", "--arvelpre42", "--trace"},
         {true,
          D | qorva::FlagAutomate | qorva::FlagExtended | qorva::FlagSmoke | qorva::FlagYesToAll |
              qorva::FlagIgnoreDuplicates | qorva::FlagNoWebService | qorva::FlagLogWebService | qorva::FlagNoRaw |
              qorva::FlagUncompressed | qorva::FlagConfigFromStdIn | qorva::FlagArvelPre42,
          0, 0, "<null>"}},
        {{"--packages"}, {true, qorva::FlagTrace, 0, 0, "<null>"}},
        {{"-p", "--packages"}, {true, qorva::FlagTrace, 0, 0, "<null>"}},
        {{"--packages", "-p"}, {true, D, 0, 0, "<null>"}},
        {{"--anon"}, {true, D | qorva::FlagAnonymous, 0, 0, "<null>"}},
        {{"--arvel"}, {true, D, 1, 4, "<null>"}},
        {{"--strelvo"}, {true, D, 1, 5, "<null>"}},
        {{"--zelvan="}, {true, D, 1, 12, ""}},
        {{"--tarvo=/data/t"}, {true, D, 1, 1, "/data/t"}},
        {{"--kelm=k"}, {true, D, 1, 3, "k"}},
        {{"--ostrand=o.sql.gz"}, {true, D, 1, 8, "o.sql.gz"}},
        // The last special mode wins, with its argument.
        {{"--tarvo=a", "--kelm=b"}, {true, D, 1, 3, "b"}},
        {{"--kelm=b", "--strelvo"}, {true, D, 1, 5, "b"}},
        // Refused: letters before the bad one have taken effect.
        {{"-ax"}, {false, D | qorva::FlagAutomate, 0, 0, "<null>"}},
        {{"--"}, {false, D, 0, 0, "<null>"}},
        {{"--anonymous"}, {false, D, 0, 0, "<null>"}},
        {{"--Automate"}, {false, D, 0, 0, "<null>"}},
        {{"--tarvo"}, {false, D, 0, 0, "<null>"}},
        {{"run"}, {false, D, 0, 0, "<null>"}},
        {{"-y", "--help", "-a"}, {false, D | qorva::FlagYesToAll, 0, 0, "<null>"}},
        {{"-yh"}, {false, D | qorva::FlagYesToAll, 0, 0, "<null>"}},
    };
    for (Row const& row : rows) {
        // Renewed for each row, so that "--anon" in one row cannot show up in the next; declared
        // before the application, so it is destroyed after it.
        ScopedStaticState state;
        std::vector<std::string> texts{"brenvale"};
        texts.insert(texts.end(), row.arguments.begin(), row.arguments.end());
        std::vector<char*> argv;
        // Pointers are taken only once the list of texts is complete, since a growing vector would
        // move its strings and leave them dangling.
        for (std::string& text : texts)
            argv.push_back(text.data());
        StopsWorkersFirst<qorva> app;
        std::string line;
        for (std::string const& argument : row.arguments)
            line += argument + " ";
        EXPECT_EQ(app.ParseArgs(static_cast<int>(argv.size()), argv.data()), row.expected.accepted) << line;
        EXPECT_EQ(app._runFlags, row.expected.flags) << line;
        EXPECT_EQ(app._specialMode, row.expected.mode) << line;
        EXPECT_EQ(app._assetType, row.expected.assetType) << line;
        EXPECT_EQ(TextOrNull(app._modeArgument), row.expected.argument) << line;
        // The anonymous setting lives in two places, which must agree in rows with and without
        // "--anon".
        EXPECT_EQ(app.IsRunFlagSet(qorva::FlagAnonymous), StaticState::Instance()->_anonymous) << line;
    }
}

TEST(ArgumentParsing, ValuesOfTheAddressMetaFileAndTestFlags)
{
    ScopedStaticState state;
    // "--webservice" appears twice to show that the later address replaces the earlier one.
    std::vector<std::string> texts{"brenvale", "--webservice=https://127.0.0.1:5/ws", "--metafile=m.xml",
                                   "--settest=fastpoll=3", "--webservice=https://127.0.0.1:6/two"};
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    StopsWorkersFirst<qorva> app;
    ASSERT_TRUE(app.ParseArgs(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(TextOrNull(app._webServiceAddress), "https://127.0.0.1:6/two");
    EXPECT_EQ(TextOrNull(app._metaFile), "m.xml");
    // Only the first "=" ends the option's name: "--settest=fastpoll=3" gives the test flag
    // "fastpoll" the value "3".
    EXPECT_EQ(TextOrNull(StaticState::GetTestFlagValue(String("fastpoll"))), "3");
}

} // namespace
} // namespace Qorva::Test
