// The configuration probe as outside checks run it: meta files and blocks through the program's
// own loading path, the configuration file from the working directory or a pipe, and the
// troubleshooting trace it leaves in the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Support/MetaTagFixtures.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using Qorva::Test::MetaTagDocument;
using Qorva::Test::MetaTagKeys;

// One finished run of the probe. The output is kept whole for failure messages, and its name=value
// lines are also split into fields.
struct ProbeRun
{
    int exitCode;
    // A repeated name keeps its last value. Indexing a name the probe did not print gives an empty
    // string, so an expected "" matches a field printed empty as well as one not printed at all.
    std::map<std::string, std::string> fields;
    std::string output;
};

class ConfigProbeTest : public ::testing::Test
{
protected:
    // Runs the probe in the test's directory.
    ProbeRun Run(std::vector<std::string> args, std::string const& input = {})
    {
        // The shell takes the directory as $0 and the probe with its arguments as "$@", so paths
        // with blanks need no further quoting. If cd fails, the && keeps the probe from running in
        // another directory. exec replaces the shell, so the exit code is the probe's own. A
        // relative path to the probe would be resolved after the cd.
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", _dir.Path(), QORVA_CONFIG_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        Qorva::Test::CommandResult result = Qorva::Test::RunCommand(argv, input);
        ProbeRun run{result.exitCode, {}, result.output};
        std::istringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            // The split is at the first '=', so a value may hold more of them: the error text
            // ending in --metafile=FILE arrives whole under "error". Lines without '=' stay in the
            // output alone.
            size_t equals = line.find('=');
            if (equals != std::string::npos)
                run.fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return run;
    }
    // Every run starts its own trace file beside the earlier ones.
    std::string Trace()
    {
        // The files are joined in directory order, which is unspecified. A caller can look for a
        // line, but cannot rely on the order between runs.
        std::string all;
        for (auto const& entry : std::filesystem::directory_iterator(_dir.Path()))
            if (entry.path().filename().string().rfind("Brenvale_TroubleshootingTrace", 0) == 0)
                all += Qorva::Test::ReadWholeFile(entry.path().string());
        return all;
    }

    // googletest builds a new fixture for each test, so files and traces last for the runs of one
    // test and are not seen by the next.
    Qorva::Test::TemporaryDirectory _dir{"configprobe"};
};

TEST_F(ConfigProbeTest, MetaFilesLoadAsTheMetafileSwitchLoadsThem)
{
    MetaTagDocument full = MetaTagDocument::Valid();
    full.collectorId = "probe-1";
    full.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
    // The repeated "a" is expected to keep the place of its first entry and take the value of its
    // last, which gives b,a,c.
    full.features = {{"b", "true"}, {"a", "false"}, {"c", "true"}, {"a", "true"}};
    MetaTagDocument keyless = MetaTagDocument::Valid();
    MetaTagDocument invalid = MetaTagDocument::Valid();
    invalid.clientKey = "";
    struct Case
    {
        char const* what;
        std::string xml;
        int exitCode;
        char const* valid;
        char const* key;
        char const* collectorId;
        char const* toggles;
    } const cases[] = {
        {"a full tag", full.Xml(), 0, "1", "1", "probe-1", "b,a,c"},
        {"a tag without key", keyless.Xml(), 0, "1", "0", "", ""},
        {"a tag without client key", invalid.Xml(), 1, "0", "0", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Qorva::Test::WriteWholeFile(_dir.File("meta.xml"), c.xml);
        // The relative name works because Run changes into the directory where the file was just
        // written.
        ProbeRun run = Run({"meta", "meta.xml"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.fields["valid"], c.valid);
        EXPECT_EQ(run.fields["key"], c.key);
        EXPECT_EQ(run.fields["collectorId"], c.collectorId);
        EXPECT_EQ(run.fields["toggles"], c.toggles);
    }
    ProbeRun missing = Run({"meta", "missing.xml"});
    EXPECT_EQ(missing.exitCode, 1);
    // The message shows the name as it was given, not a full path.
    EXPECT_EQ(missing.fields["error"], "Config file missing.xml was not found or is invalid.");
    EXPECT_NE(Trace().find("Failed to open meta tag file: missing.xml"), std::string::npos);
}

TEST_F(ConfigProbeTest, BlocksLoadAsTheEmbeddedTag)
{
    MetaTagKeys const& keys = MetaTagKeys::Shared();
    MetaTagDocument document = MetaTagDocument::Valid();
    document.collectorId = "block-1";
    document.features = {{"x", "true"}};
    std::string const xml = document.Xml();
    std::string damaged = Qorva::Test::SignedBlock(xml, keys.makerKeyPath);
    // Byte 30 lies in the signed text, behind the opening "<?xml ", so the block still looks like
    // the signed layout and has to fail at the signature.
    damaged[30] ^= 1;
    struct Case
    {
        char const* what;
        std::string block;
        int exitCode;
        char const* valid;
    } const cases[] = {
        {"signed", Qorva::Test::SignedBlock(xml, keys.makerKeyPath), 0, "1"},
        {"encrypted", Qorva::Test::EncryptedBlock(xml, keys.makerKeyPath), 0, "1"},
        {"a damaged signed block", damaged, 1, "0"},
        {"a block of zeros", Qorva::Test::PadBlock(""), 1, "0"},
    };
    Qorva::Test::WriteWholeFile(_dir.File("maker.pem"), keys.makerPublicPem);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Qorva::Test::WriteWholeFile(_dir.File("block.bin"), c.block);
        ProbeRun run = Run({"block", "block.bin", "maker.pem"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.fields["valid"], c.valid);
        if (c.exitCode == 0) {
            EXPECT_EQ(run.fields["collectorId"], "block-1");
            EXPECT_EQ(run.fields["toggles"], "x");
        } else {
            // Both refused blocks give the same message here; the cause is left to the trace,
            // which is searched after the loop.
            EXPECT_EQ(run.fields["error"],
                      "No Config Found. Please specify config file in the arguments - i.e. --metafile=FILE");
        }
    }
    EXPECT_NE(Trace().find("Exception caught "), std::string::npos);
}

TEST_F(ConfigProbeTest, TheConfigurationIsReadAndSavedOnlyFromTheFile)
{
    std::string const file = _dir.File("Brenvale_Configuration.xml");
    ProbeRun none = Run({"config"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.fields["read"], "0");
    // A run that found nothing to read must not leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(file));

    std::string const document =
        "<ostiv version=\"1.1\"><Target><Address>a</Address></Target><Target><Address>b</Address></Target></ostiv>";
    // The file starts with mode 0644, so the 0600 expected below has to come from the save.
    Qorva::Test::WriteWholeFile(file, document, 0644);
    ProbeRun fromFile = Run({"config"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.output;
    EXPECT_EQ(fromFile.fields["read"], "1");
    EXPECT_EQ(fromFile.fields["targets"], "2");
    EXPECT_EQ(fromFile.fields["saved"], "1");
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of them
    // may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::string const saved = Qorva::Test::ReadWholeFile(file);
    // The input's root had no prefix, so finding one here shows that the file was really written
    // again.
    EXPECT_NE(saved.find("<ostivconfig:ostiv "), std::string::npos) << saved;

    // One target here against two in the file shows that the pipe was the source. The comparison
    // with the saved text then shows that the file was left alone.
    ProbeRun fromPipe = Run({"config", "-"}, "<ostiv><Target><Address>c</Address></Target></ostiv>");
    EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.output;
    EXPECT_EQ(fromPipe.fields["read"], "1");
    EXPECT_EQ(fromPipe.fields["targets"], "1");
    EXPECT_EQ(fromPipe.fields["saved"], "0");
    EXPECT_EQ(Qorva::Test::ReadWholeFile(file), saved);
    EXPECT_NE(Trace().find("Reading the config file from STDIN."), std::string::npos);
}

} // namespace
} // namespace Qorva
