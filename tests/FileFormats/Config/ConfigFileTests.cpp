// The configuration file of the working directory: reading and its refusals, saving (root,
// permissions, links, read back), values of any bytes, a save that fails half-way, and standard
// input.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/IO/File.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/String.h"
#include "FileFormats/Config/ConfigFile.h"
#include "Support/CapturingTrace.h"
#include "Support/DescriptorShortage.h"
#include "Support/MetaTagFixtures.h"
#include "Support/SoapXmlDocuments.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
#include "VmSoap/SoapXmlOstiv.h"

namespace Qorva {
namespace {

// ReadConfigFile and SaveConfigFile are given no path, so this must equal the name they use in the
// working directory. It also appears in the messages the tests expect.
char const* const FileName = "Brenvale_Configuration.xml";

// A configuration as an interactive run saves it: settings and two remote hosts with their
// credentials and filters.
void Fill(ConfigFile& config)
{
    config.version = "1.1";
    auto* session = new Ostiv_SessionSettings_ostivconfig();
    session->DurationHours = 48;
    session->WebService = false;
    // The ampersand and angle brackets, like those in the password below, need escaping in XML, so
    // even an ordinary save exercises it.
    session->ContactCompany = "Smith & Sons <Ltd>";
    config.Session.Set(session, true);
    // Two targets let a test alter the first and use the second to show that its neighbour is
    // unaffected.
    for (char const* address : {"10.0.0.1", "db.example.invalid"}) {
        auto* target = new Ostiv_Target_ostivconfig();
        target->Type = "linux";
        target->Address = address;
        target->CommandLine = "ssh -p 2222 admin@host";
        target->Username = "admin";
        target->Password.SetFromPlainText(String("p&ss<word>"));
        // The plain text is cleared here, so whatever a save writes for the password has to come
        // from the encrypted form.
        target->Password.EncryptAndClearPlainText();
        auto* ignore = new Ostiv_IgnoreDevice_ostivconfig();
        ignore->Machine = address;
        ignore->Device = "sdz";
        target->IgnoreDevice.Add(ignore);
        config.Target.Add(target);
    }
}

// Decrypts the secret for the comparison and encrypts it again, so that the configuration is left
// as it was found. Callers depend on this: some save the same object again after looking at its
// password.
std::string PlainPassword(Secret& secret)
{
    secret.Decrypt();
    std::string text = Qorva::Test::Text(secret);
    secret.EncryptAndClearPlainText();
    return text;
}

// Gives each test an empty temporary directory as its working directory, and a captured trace to
// search for log lines. The working directory belongs to the whole process, so SetUp remembers the
// old one and TearDown returns to it. That happens before the members are destroyed, so the
// process has left the directory by the time _dir goes.
class ConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With a null buffer and size 0 the C library allocates the result itself, which is why it
        // is released with free once copied.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        _previous = cwd;
        free(cwd);
        ASSERT_EQ(chdir(_dir.Path().c_str()), 0);
        // The state's own start-up lines are not the tests' business.
        _state.Trace().Clear();
    }
    void TearDown() override { EXPECT_EQ(chdir(_previous.c_str()), 0); }

    std::string Path(std::string const& name = FileName) { return _dir.File(name); }
    std::vector<std::string> Errors()
    {
        // Collects the error texts in the order they were logged, without their prefix; "[ERROR] "
        // is 8 characters long, hence the substr below.
        std::vector<std::string> errors;
        for (std::string const& text : _state.Trace().Texts())
            if (text.rfind("[ERROR] ", 0) == 0)
                errors.push_back(text.substr(8));
        return errors;
    }
    // The names in the working directory, sorted.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(_dir.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to compare equal to a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static unsigned Mode(std::string const& path)
    {
        // lstat describes a link itself instead of its target. The mask 07777 keeps the
        // permission, set-id and sticky bits and drops the file type, so the result compares
        // directly with a value such as 0644.
        struct stat info{};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"config"};
    std::string _previous;
};

TEST_F(ConfigFileTest, NoFileIsFalseWithoutALine)
{
    ConfigFile config;
    EXPECT_FALSE(config.ReadConfigFile());
    // A missing file is not an error: the caller learns of it from the return value alone, and
    // nothing is logged at any level.
    EXPECT_TRUE(_state.Trace().Lines().empty());
}

TEST_F(ConfigFileTest, AConfigurationIsReadWhateverTheRootsNamespace)
{
    // The namespace is taken from the serializer's own table, so the documents built below always
    // match what the reader looks for.
    std::string const uri = Qorva::Test::Text(SoapXmlOstiv::ostivconfig.uri);
    // The members, their names under the given prefix.
    auto body = [](std::string const& p) {
        // The prefix is put on elements only, because an unprefixed attribute such as type belongs
        // to no namespace. With "c:" the first element becomes <c:Session>, with "" it is
        // <Session>.
        return "<" + p + "Session><" + p + "DurationHours>12</" + p + "DurationHours></" + p + "Session>" + "<" + p +
               "Target Type=\"linux\"><" + p + "Address>h1</" + p + "Address><" + p + "Password>secret</" + p +
               "Password></" + p + "Target>" + "<" + p + "Target Type=\"linux\"><" + p + "Address>h2</" + p +
               "Address></" + p + "Target>";
    };
    struct Case
    {
        char const* what;
        std::string document;
    } const cases[] = {
        {"the configuration namespace as default",
         "<?xml version=\"1.0\"?><ostiv xmlns=\"" + uri + "\" version=\"1.1\">" + body("") + "</ostiv>"},
        {"no namespace", "<ostiv version=\"1.1\">" + body("") + "</ostiv>"},
        {"the root alone in another namespace",
         "<o:ostiv xmlns:o=\"urn:other\" xmlns:c=\"" + uri + "\" version=\"1.1\">" + body("c:") + "</o:ostiv>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        Qorva::Test::WriteWholeFile(Path(), c.document);
        ConfigFile config;
        ASSERT_TRUE(config.ReadConfigFile());
        EXPECT_EQ(Qorva::Test::Text(config.version), "1.1");
        ASSERT_FALSE(config.Session.IsNull());
        EXPECT_EQ(config.Session->DurationHours, 12);
        ASSERT_EQ(config.Target.Count(), 2);
        EXPECT_EQ(Qorva::Test::Text(config.Target[1]->Address), "h2");
        // The password stands in the document as plain text, yet after reading it is available
        // through Decrypt like one that was set and encrypted in memory.
        EXPECT_EQ(PlainPassword(config.Target[0]->Password), "secret");
        EXPECT_TRUE(_state.Trace().Contains("[INFO ] Previous configuration file discovered."));
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(ConfigFileTest, RefusedFilesGiveFalseAndAnErrorLine)
{
    // The marker stands where a password would. The loop at the end of each case searches all
    // logged lines for it, so an error message that quotes the rejected document fails the test.
    std::string const marker = "PASSWORDMARKER";
    std::string const targets = "<Target><Password>" + marker + "</Password></Target>";
    struct Case
    {
        char const* what;
        // Each case gets the path rather than returning text, because one of them creates a
        // directory there. The UTF-16 case passes its length of 6 explicitly, since its zero bytes
        // would otherwise cut the string short. In the size case the spaces alone make up 10 ×
        // 1024 × 1024 bytes, and the tags push the file over the limit.
        std::function<void(std::string const&)> make;
        std::string error; // the beginning of the last Error line
    } const cases[] = {
        {"root differs in case", [&](auto& p) { Qorva::Test::WriteWholeFile(p, "<Ostiv>" + targets + "</Ostiv>"); },
         "Config file parsing error:  Unexpected root element: Ostiv"},
        {"the type's name as root",
         [&](auto& p) { Qorva::Test::WriteWholeFile(p, "<OstivCollectorConfig>" + targets + "</OstivCollectorConfig>"); },
         "Config file parsing error:  Unexpected root element: OstivCollectorConfig"},
        {"an empty file", [](auto& p) { Qorva::Test::WriteWholeFile(p, ""); }, "Config file parsing exception"},
        {"text that is not XML", [](auto& p) { Qorva::Test::WriteWholeFile(p, "hello"); }, "Config file parsing exception"},
        {"cut off XML", [&](auto& p) { Qorva::Test::WriteWholeFile(p, "<ostiv>" + targets); }, "Config file parsing exception"},
        // The reader only ends at the root's end tag, so a text without root is a parsing error.
        {"no root element", [](auto& p) { Qorva::Test::WriteWholeFile(p, "<?xml version=\"1.0\"?>\n<!-- none -->\n"); },
         "Config file parsing exception"},
        {"UTF-16 text", [](auto& p) { Qorva::Test::WriteWholeFile(p, std::string("\xFF\xFE<\0o\0", 6)); },
         "Config file could not be read: "},
        {"more than 10 MiB",
         [](auto& p) { Qorva::Test::WriteWholeFile(p, "<ostiv>" + std::string(10 * 1024 * 1024, ' ') + "</ostiv>"); },
         "Config file could not be read."},
        // Only a regular file is opened: a directory is refused at the open, naming what it is.
        {"a directory under the name", [](auto& p) { std::filesystem::create_directory(p); }, "Not reading "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a file or a directory under the name, and remove_all
        // clears either.
        std::filesystem::remove_all(Path());
        c.make(Path());
        _state.Trace().Clear();
        ConfigFile config;
        EXPECT_FALSE(config.ReadConfigFile());
        std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        // rfind with position 0 can match only at the start, so this is a prefix test; what
        // follows, such as parser details, may vary.
        EXPECT_EQ(errors.back().rfind(c.error, 0), 0u) << errors.back();
        for (std::string const& text : _state.Trace().Texts())
            EXPECT_EQ(text.find(marker), std::string::npos) << text;
    }
}

// A configuration or meta file that is there and valid but cannot be opened for want of
// descriptors is neither missing nor invalid: the run stops, naming the open-file limit.
TEST_F(ConfigFileTest, AFileNotOpenedForWantOfDescriptorsStopsTheRunNamingTheLimit)
{
    Qorva::Test::WriteWholeFile(Path(), "<ostiv></ostiv>");
    std::string const meta = Path("meta.xml");
    Qorva::Test::WriteWholeFile(meta, Qorva::Test::MetaTagDocument::Valid().Xml());
    struct Case
    {
        char const* what;
        std::string shown;
        std::function<void()> read;
    } const cases[] = {
        {"the configuration", FileName, [] { ConfigFile().ReadConfigFile(); }},
        {"the meta file", meta, [&] { OstivMetaTag::MakeFromMetaFile(String(meta)); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        int limit = 0;
        try {
            // The shortage ends when the exception leaves the try block, so the handler and the
            // checks below can open files again. The limit is copied out first because the object
            // no longer exists when the expected message is built.
            Qorva::Test::DescriptorShortage shortage(0);
            limit = shortage.Limit();
            c.read();
        } catch (RuntimeException const& e) {
            // If nothing is thrown, the message stays empty and the comparison below fails, so no
            // separate check for a missing exception is needed.
            message = e.getMessage().std_str();
        }
        EXPECT_EQ(message, "Config file " + c.shown + " could not be opened: Too many open files (errno: 24); the "
                           "open-file limit (ulimit -n) is " + std::to_string(limit) + ".");
    }
    // With descriptors to spare both are read.
    EXPECT_TRUE(ConfigFile().ReadConfigFile());
    EXPECT_TRUE(OstivMetaTag::MakeFromMetaFile(String(meta))->_valid);
}

TEST_F(ConfigFileTest, ASavedConfigurationReadsBackEqual)
{
    ConfigFile config;
    Fill(config);
    ASSERT_TRUE(config.SaveConfigFile());
    std::string const saved = Qorva::Test::ReadWholeFile(Path());
    Qorva::Test::SaveAndLint("config", "saved-configuration.xml", saved);

    EXPECT_EQ(saved.rfind("<?xml ", 0), 0u);
    // The root element starts a line of its own and carries the ostivconfig prefix, while no
    // element names its type through xsi:type.
    EXPECT_NE(saved.find("\n<ostivconfig:ostiv "), std::string::npos) << saved;
    EXPECT_EQ(saved.find("xsi:type"), std::string::npos) << saved;
    EXPECT_NE(saved.find("</ostivconfig:ostiv>"), std::string::npos) << saved;

    ConfigFile read;
    ASSERT_TRUE(read.ReadConfigFile());
    EXPECT_EQ(Qorva::Test::Text(read.version), "1.1");
    ASSERT_FALSE(read.Session.IsNull());
    EXPECT_EQ(read.Session->DurationHours, 48);
    EXPECT_FALSE(read.Session->WebService);
    EXPECT_EQ(Qorva::Test::Text(read.Session->ContactCompany), "Smith & Sons <Ltd>");
    ASSERT_EQ(read.Target.Count(), 2);
    EXPECT_EQ(Qorva::Test::Text(read.Target[1]->Address), "db.example.invalid");
    EXPECT_EQ(PlainPassword(read.Target[1]->Password), "p&ss<word>");
    ASSERT_EQ(read.Target[0]->IgnoreDevice.Count(), 1);
    EXPECT_EQ(Qorva::Test::Text(read.Target[0]->IgnoreDevice[0]->Device), "sdz");

    // Saved once more, the configuration read back gives the same document.
    ASSERT_TRUE(read.SaveConfigFile());
    // Comparing whole documents also covers members that the checks above do not look at, and it
    // requires the password to be written the same way both times.
    EXPECT_EQ(Qorva::Test::ReadWholeFile(Path()), saved);
}

// A remote host's name, its address and the user's command line may hold any byte. Each value
// goes wherever a host's text lands in the file (element text, attribute, password, list item):
// the file stays well-formed XML for our reader and for xmllint, and reads back byte for byte.
TEST_F(ConfigFileTest, AnyByteOfAHostsNameAddressOrCommandLineReadsBackAsSaved)
{
    struct Case
    {
        char const* what;
        // Some literals are split, as in "\xAF" "b", because a hex escape takes in all the hex
        // digits that follow it: \xAFb would be read as a single escape.
        std::string value;
    } const cases[] = {
        {"Latin-1 bytes", "h\xE9st-\xFF"},
        {"a cut UTF-8 sequence", "host\xC3"},
        {"an overlong slash", "a\xC0\xAF" "b"},
        {"a surrogate", "a\xED\xA0\x80" "b"},
        {"beyond U+10FFFF", "a\xF4\x90\x80\x80" "b"},
        {"a lone continuation byte", "\x80host"},
        {"SOH", "ho\x01st"},
        {"escape, as a terminal's", "\x1B[31mred\x1B[0m"},
        {"DEL", "host\x7F"},
        {"tab", "\tssh\t-p 22 host"},
        {"line feed", "ssh host\nid"},
        {"carriage return", "ssh host\r"},
        {"a C1 control", "host\xC2\x9B" "2J"},
        {"U+FFFE", "host\xEF\xBF\xBE"},
        {"markup", "<a href=\"x\">&amp;'q'</a>"},
        {"a CDATA end", "x]]>y"},
        {"backslashes beside bytes to escape", "\\x41\\\\ \\\xE9\\"},
        {"all together", "\xE9\x01<&\"']]>\\\x7F\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        String const value(c.value);
        {
            // The inner block destroys the saved configuration before reading starts, so the
            // values compared below can only have come from the file.
            ConfigFile config;
            Fill(config);
            config.Session->QorvaFile = value;
            Ostiv_Target_ostivconfig& target = *config.Target[0];
            target.Address = value;
            target.CommandLine = value;
            target.Username = value;
            target.Password.SetFromPlainText(value);
            target.Password.EncryptAndClearPlainText();
            target.File.Add(new String(value));
            target.IgnoreDevice[0]->Machine = value;
            auto* relabel = new Ostiv_MachineRelabel_ostivconfig();
            relabel->Machine = value;
            relabel->Label = value;
            target.MachineRelabel.Add(relabel);
            ASSERT_TRUE(config.SaveConfigFile());
        }
        std::string const saved = Qorva::Test::ReadWholeFile(Path());
        Qorva::Test::SaveAndLint("config", "escaped-configuration.xml", saved);

        ConfigFile read;
        ASSERT_TRUE(read.ReadConfigFile());
        EXPECT_EQ(Qorva::Test::Text(read.Session->QorvaFile), c.value);
        ASSERT_EQ(read.Target.Count(), 2);
        Ostiv_Target_ostivconfig& target = *read.Target[0];
        EXPECT_EQ(Qorva::Test::Text(target.Address), c.value);
        EXPECT_EQ(Qorva::Test::Text(target.CommandLine), c.value);
        EXPECT_EQ(Qorva::Test::Text(target.Username), c.value);
        EXPECT_EQ(PlainPassword(target.Password), c.value);
        ASSERT_EQ(target.File.Count(), 1);
        EXPECT_EQ(Qorva::Test::Text(*target.File[0]), c.value);
        EXPECT_EQ(Qorva::Test::Text(target.IgnoreDevice[0]->Machine), c.value);
        ASSERT_EQ(target.MachineRelabel.Count(), 1);
        EXPECT_EQ(Qorva::Test::Text(target.MachineRelabel[0]->Machine), c.value);
        EXPECT_EQ(Qorva::Test::Text(target.MachineRelabel[0]->Label), c.value);
        // The other target's ordinary values are untouched by the escapes.
        EXPECT_EQ(Qorva::Test::Text(read.Target[1]->CommandLine), "ssh -p 2222 admin@host");
        EXPECT_EQ(PlainPassword(read.Target[1]->Password), "p&ss<word>");
        EXPECT_EQ(Qorva::Test::Text(read.Session->ContactCompany), "Smith & Sons <Ltd>");
        EXPECT_TRUE(Errors().empty());

        // Escaping has to be stable as well: if a value that was read back were escaped a second
        // time, its backslashes would multiply and the two documents would differ.
        ASSERT_TRUE(read.SaveConfigFile());
        EXPECT_EQ(Qorva::Test::ReadWholeFile(Path()), saved);
    }
}

// Only a file that needs its escapes has them: ordinary values, backslashes included, are
// written as every release wrote them, and a file without the mark is read as it always was,
// whatever backslashes it holds.
TEST_F(ConfigFileTest, FilesWithoutEscapesAreWrittenAndReadAsBefore)
{
    // The command mixes characters that XML must escape, a valid UTF-8 letter, and the typed-out
    // sequence \x41. With nothing here that needs the backslash escapes, the typed sequence has to
    // reach the file unchanged.
    std::string const command = "ssh -o ProxyCommand=\"nc -X 5 -x proxy\\:1080 %h %p\" m\xC3\xBCller\\x41";
    {
        ConfigFile config;
        Fill(config);
        config.Target[0]->CommandLine = String(command);
        ASSERT_TRUE(config.SaveConfigFile());
    }
    std::string const saved = Qorva::Test::ReadWholeFile(Path());
    EXPECT_EQ(saved.find("escapes="), std::string::npos) << saved;
    EXPECT_NE(saved.find("<ostivconfig:CommandLine>ssh -o ProxyCommand=&quot;nc -X 5 -x proxy\\:1080 %h %p&quot; "
                         "m\xC3\xBCller\\x41</ostivconfig:CommandLine>"),
              std::string::npos)
        << saved;

    struct Case
    {
        char const* what;
        std::string root; // the root's attributes
        std::string value;
        // Only the mark "backslash" turns decoding on. With it, a\x41\\b reads as aA\b: \x41 is
        // the byte A and the doubled backslash is a single one. With no mark, or with one the
        // reader does not know, the same kind of text is returned as it stands.
        std::string read;
    } const cases[] = {
        {"no mark", "version=\"1.1\"", "a\\x41\\\\b\\", "a\\x41\\\\b\\"},
        {"another mark", "version=\"1.1\" escapes=\"percent\"", "a\\x41", "a\\x41"},
        {"the mark", "version=\"1.1\" escapes=\"backslash\"", "a\\x41\\\\b", "aA\\b"},
        // Hand-edited: what is not an escape stays as typed.
        {"the mark, no escapes", "version=\"1.1\" escapes=\"backslash\"", "a\\q\\x4\\xZZ\\", "a\\q\\x4\\xZZ\\"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is placed once as element text and once as an attribute, because both have to
        // follow the same decoding rule.
        Qorva::Test::WriteWholeFile(Path(), "<ostiv " + c.root + "><Target Type=\"linux\" ><Address>" + c.value +
                                                "</Address></Target><Target Type=\"local\"><IgnoreDevice Machine=\"" +
                                                c.value + "\"/></Target></ostiv>");
        ConfigFile read;
        ASSERT_TRUE(read.ReadConfigFile());
        ASSERT_EQ(read.Target.Count(), 2);
        EXPECT_EQ(Qorva::Test::Text(read.Target[0]->Address), c.read);
        ASSERT_EQ(read.Target[1]->IgnoreDevice.Count(), 1);
        EXPECT_EQ(Qorva::Test::Text(read.Target[1]->IgnoreDevice[0]->Machine), c.read);
    }
}

// The file holds passwords: it is the owner's alone, whatever was there before, and a link
// planted under its name never carries the text anywhere.
TEST_F(ConfigFileTest, TheSavedFileIsPrivateAndReplacesWhateverHadTheName)
{
    Qorva::Test::TemporaryDirectory elsewhere("config-elsewhere");
    std::string const victim = elsewhere.File("victim");
    struct Case
    {
        char const* what;
        std::function<void()> before;
    } const cases[] = {
        {"no previous file", [] {}},
        {"a previous file readable by all", [&] { Qorva::Test::WriteWholeFile(Path(), "old", 0644); }},
        {"a previous file writable by all", [&] { Qorva::Test::WriteWholeFile(Path(), "old", 0666); }},
        {"a link to another file", [&] { ASSERT_EQ(symlink(victim.c_str(), Path().c_str()), 0); }},
        {"a dangling link", [&] { ASSERT_EQ(symlink(elsewhere.File("none").c_str(), Path().c_str()), 0); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a link itself and does not follow it, so the victim outlives the
        // clean-up between cases; it is rewritten below anyway, to start each case with known
        // content.
        std::filesystem::remove_all(Path());
        Qorva::Test::WriteWholeFile(victim, "victim's own", 0644);
        c.before();
        ConfigFile config;
        Fill(config);
        ASSERT_TRUE(config.SaveConfigFile());
        struct stat info{};
        // stat would follow a link and report on the file behind it. lstat shows whether the name
        // itself is now a regular file.
        ASSERT_EQ(lstat(Path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_NE(Qorva::Test::ReadWholeFile(Path()).find("10.0.0.1"), std::string::npos);
        EXPECT_EQ(Qorva::Test::ReadWholeFile(victim), "victim's own");
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(std::filesystem::exists(elsewhere.File("none")));
        // The saved file must be the only entry, so a helper file left behind by the save fails
        // the test too.
        EXPECT_EQ(Entries(), std::vector<std::string>{FileName});
    }
}

// A full disk half-way through the save: the kernel refuses writes beyond the file-size limit,
// also for root. The previous file must survive whole and nothing else may be left behind.
TEST_F(ConfigFileTest, AFailedSaveKeepsThePreviousFile)
{
    std::string const previous = "<ostiv version=\"1.0\"><Session/></ostiv>\n";
    Qorva::Test::WriteWholeFile(Path(), previous, 0600);
    // The size limit and the ignored signal hold for a whole process, so they are set in a child
    // and the parent stays able to write files. The child reports through its exit status, since
    // its test failures would not reach the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Once it is ignored, the write beyond the limit
        // returns an error instead, which is what the save has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes are far fewer than the filled configuration needs, so the save is cut off after
        // it has begun to write.
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        _state.Trace().Clear();
        ConfigFile config;
        Fill(config);
        bool saved = config.SaveConfigFile();
        bool logged = _state.Trace().Contains("[ERROR] Writing file ") &&
                      _state.Trace().Contains(std::string("[ERROR] Failed to save ") + FileName +
                                              "; the previous file is kept.");
        // _exit skips destructors and exit handlers. An ordinary return would let the child tear
        // down its copy of the fixture, including the temporary directory that the parent still
        // examines.
        _exit(saved ? 1 : logged ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as saved, 2: no Error lines";
    EXPECT_EQ(Qorva::Test::ReadWholeFile(Path()), previous);
    EXPECT_EQ(Entries(), std::vector<std::string>{FileName});
}

TEST_F(ConfigFileTest, ASaveThatCannotCreateItsFileLogsAndGoesOn)
{
    // The working directory is gone: nothing can be created in it.
    ASSERT_EQ(rmdir(_dir.Path().c_str()), 0);
    ConfigFile config;
    Fill(config);
    EXPECT_FALSE(config.SaveConfigFile());
    std::vector<std::string> errors = Errors();
    // Exactly two lines are expected, in this order: first the system's reason for the failed
    // creation, then the consequence for the configuration file.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind(std::string("Creating file ") + FileName + " failed with error ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], std::string("Failed to open ") + FileName + " file for writing.");
    // Puts the directory back, so that the path held by _dir exists again when the fixture is torn
    // down.
    ASSERT_EQ(mkdir(_dir.Path().c_str(), 0700), 0);
}

// A configuration from standard input is read to its end and never saved, and the process's
// standard input stays usable for the prompts that follow.
TEST_F(ConfigFileTest, StandardInputIsReadNeverSavedAndStaysOpen)
{
    std::string const previous = "previous";
    Qorva::Test::WriteWholeFile(Path(), previous, 0644);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has to close its copy of the write end. While any copy is open the pipe never
        // reports its end, and the read below would wait forever.
        close(input[1]);
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        _state.Trace().Clear();
        ConfigFile config;
        // Each check sets a bit of its own, so one exit status can report several failures: 5
        // would mean that the document was not read and that a save went through.
        int failures = 0;
        if (!config.ReadConfigFileFromStdIn() || config.Target.Count() != 1)
            failures |= 1;
        if (!_state.Trace().Contains("[INFO ] Reading the config file from STDIN."))
            failures |= 2;
        if (config.SaveConfigFile())
            failures |= 4;
        // The descriptor must still be open, and reading on must give a plain end of input. A
        // closed descriptor would also make fgetc return EOF, but with the error flag set.
        if (fcntl(STDIN_FILENO, F_GETFD) == -1 || std::fgetc(stdin) != EOF || std::ferror(stdin))
            failures |= 8;
        _exit(failures);
    }
    close(input[0]);
    std::string const document = "<ostiv version=\"1.1\"><Target><Address>h</Address></Target></ostiv>";
    ASSERT_EQ(write(input[1], document.data(), document.size()), static_cast<ssize_t>(document.size()));
    // Closing the last write end is what tells the child that the document is complete. It has to
    // happen before waitpid, or each process would wait for the other.
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read, 2: no line, 4: saved, 8: standard input closed";
    EXPECT_EQ(Qorva::Test::ReadWholeFile(Path()), previous);
    // A successful save leaves the file with mode 0600, so an unchanged 0644 is further evidence
    // that the file was not replaced.
    EXPECT_EQ(Mode(Path()), 0644u);
}

} // namespace
} // namespace Qorva
