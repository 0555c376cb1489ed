// The configuration document: the settings that are written, a full configuration written
// and read back with its password masked, and the order rules of reading.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Support/SoapXmlDocuments.h"
#include "VmSoap/Ostiv_ostiv_ostivconfig.h"
#include "VmSoap/SoapXmlOstiv.h"

namespace Qorva {
namespace {

// Each test builds settings in memory and compares the written text, or parses XML text and checks
// the members that ReadAs fills. Expected text is put together from RootStart, Leaf and the
// closing tag, so prefixes, entities and line breaks all have to match. Writing leaves out
// settings that still hold their defaults, and reading relies on the same defaults, so a round
// trip depends on both sides agreeing. RemoteTarget and Unmasked handle the password, which stays
// encrypted in the object except while its text is needed. KeepDocuments exists for its
// initializer, which runs before the tests start.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("soap");

using Test::ParsedXml;
using Test::ReadAs;
using Test::SaveAndLint;
using Test::Text;
using Test::WriteDocumentAs;

// Only the local part of the root tag; RootStart shows it written with the ostivconfig prefix.
StaticString RootName("ostiv");

// The configuration written as the file's root: under "ostiv" in its own, prefixed namespace.
std::string WriteConfiguration(Ostiv_OstivCollectorConfig_ostivconfig& config)
{
    return WriteDocumentAs(config, RootName, Ostiv_OstivCollectorConfig_ostivconfig::Ostiv_OstivCollectorConfig_ostivconfigTagName);
}

// Ends right after the root's start tag, with no line break, because the first child follows
// directly. The version is fixed at 1.1, so a configuration compared with this text must set its
// version to 1.1 first.
std::string RootStart()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ostivconfig:ostiv"
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ostivconfig=\"" +
           Text(SoapXmlOstiv::ostivconfig.uri) + "\" version=\"1.1\">";
}

// The value goes in as given, without escaping, so callers pass text that is already escaped: the
// company "A & B" is expected as "A &amp; B". The line break at the end belongs to the expected
// output, one after each element.
std::string Leaf(char const* name, char const* value)
{
    return std::string("<ostivconfig:") + name + ">" + value + "</ostivconfig:" + name + ">\n";
}

// The whole document is compared, so an extra or misplaced element fails a case as surely as a
// missing one.
TEST(Configuration, SessionSettingsWriteOnlyWhatDiffersFromTheDefaults)
{
    struct Case
    {
        char const* what;
        // An empty function means that the configuration gets no settings object at all, which
        // differs from a function that changes nothing.
        std::function<void(Ostiv_SessionSettings_ostivconfig&)> set;
        // Everything expected between the root's start tag and its end tag.
        std::string session;
    };
    Case const cases[] = {
        {"no settings object: an empty, prefixed element", nullptr, "<ostivconfig:Session/>\n"},
        {"new settings: nothing to write", [](auto&) {}, "<ostivconfig:Session></ostivconfig:Session>\n"},
        {"the three switches off and a duration",
         [](auto& s) {
             // These three start out true: untouched settings write nothing, while false produces
             // an element.
             s.Interactive = false;
             s.IncludeInstalledApps = false;
             s.WebService = false;
             // Assigned last but expected before WebService, since the written order is fixed and
             // does not follow the assignments.
             s.DurationHours = 24;
         },
         "<ostivconfig:Session>" + Leaf("Interactive", "false") + Leaf("IncludeInstalledApps", "false") +
             Leaf("DurationHours", "24") + Leaf("WebService", "false") + "</ostivconfig:Session>\n"},
        {"texts are escaped, empty ones left out",
         [](auto& s) {
             s.QorvaFile = "out<1>.zelvan";
             s.ContactCompany = "A & B";
             // An empty text counts as unset, so no ContactPhone element is expected.
             s.ContactPhone = "";
             s.IsInventoryOnly = true;
         },
         "<ostivconfig:Session>" + Leaf("QorvaFile", "out&lt;1&gt;.zelvan") + Leaf("ContactCompany", "A &amp; B") +
             Leaf("IsInventoryOnly", "true") + "</ostivconfig:Session>\n"},
    };
    for (Case const& c : cases) {
        Ostiv_OstivCollectorConfig_ostivconfig config;
        config.version = "1.1";
        // The case built with nullptr holds an empty std::function, which tests false here;
        // calling it would throw. Session then stays null and is written as a self-closing
        // element.
        if (c.set) {
            auto* settings = new Ostiv_SessionSettings_ostivconfig();
            c.set(*settings);
            config.Session.Set(settings, true);
        }
        EXPECT_EQ(WriteConfiguration(config), RootStart() + c.session + "</ostivconfig:ostiv>\n") << c.what;
    }
}

// The two passes cover different paths. With false the three elements are written and must
// override the defaults; with true nothing is written, and the values must come from the defaults
// of the object being read.
TEST(Configuration, SwitchesReadBackAsSaved)
{
    for (bool on : {false, true}) {
        Ostiv_OstivCollectorConfig_ostivconfig config;
        auto* settings = new Ostiv_SessionSettings_ostivconfig();
        settings->Interactive = on;
        settings->IncludeInstalledApps = on;
        settings->WebService = on;
        config.Session.Set(settings, true);
        ParsedXml parsed(WriteConfiguration(config));
        auto read = ReadAs<Ostiv_ostiv_ostivconfig>(parsed);
        // Stops the test here if no session was read, before the lines below use it.
        ASSERT_FALSE(read->Session.IsNull());
        EXPECT_EQ(read->Session->Interactive, on);
        EXPECT_EQ(read->Session->IncludeInstalledApps, on);
        EXPECT_EQ(read->Session->WebService, on);
    }
}

// Fills a target with one or more entries in each of its lists. The caller gets a raw pointer and
// is expected to add it to a configuration's Target list.
Ostiv_Target_ostivconfig* RemoteTarget(char const* address, char const* password)
{
    auto* target = new Ostiv_Target_ostivconfig();
    target->Type = "linux";
    target->Address = address;
    target->CommandLine = "ssh -p 2222 admin@host";
    target->Username = "admin";
    target->Password.SetFromPlainText(String(password));
    // Has to follow SetFromPlainText, which supplies the text to encrypt. From here on IsNull is
    // true for the password although a value is held.
    target->Password.EncryptAndClearPlainText();
    target->Sudo = "sudo";
    auto* ignore = new Ostiv_IgnoreDevice_ostivconfig();
    ignore->Machine = "host";
    ignore->Device = "sdz";
    target->IgnoreDevice.Add(ignore);
    auto* relabel = new Ostiv_MachineRelabel_ostivconfig();
    relabel->Machine = "host";
    relabel->Label = "Database";
    target->MachineRelabel.Add(relabel);
    auto* special = new Ostiv_SpecialFile_ostivconfig();
    special->Path = "/var/log/x";
    special->Class = "Log";
    target->SpecialFile.Add(special);
    target->File.Add(new String("/etc/hosts"));
    // An empty list entry is kept, unlike an empty single text: the test expects an empty File
    // element right after the one for /etc/hosts.
    target->File.Add(new String(""));
    target->ServicePassword = "svc";
    target->suUsername = "root";
    target->suPasword = "su-pw";
    target->GetVMPerformance = true;
    return target;
}

// Gives the text of an encrypted secret and leaves the secret encrypted again. The copy must be
// taken between the two calls, because the second one clears the plain text.
std::string Unmasked(Secret& secret)
{
    secret.Decrypt();
    std::string text = Text(secret);
    secret.EncryptAndClearPlainText();
    return text;
}

// Writing, reading and writing again must give the same text, which covers every written member
// without a check for each. The checks after that look at single values, so that an error made
// alike in both directions would still show.
TEST(Configuration, AFullConfigurationReadsBackEqualWithItsPasswordMasked)
{
    Ostiv_OstivCollectorConfig_ostivconfig config;
    config.version = "1.1";
    auto* settings = new Ostiv_SessionSettings_ostivconfig();
    settings->GenerateUncompressedXml = true;
    settings->DurationHours = 48;
    settings->DurationDays = 2;
    settings->IsSmokeTest = true;
    settings->QorvaFile = "out.zelvan";
    settings->OfferExtendedSessions = true;
    settings->IgnoreDuplicates = true;
    settings->TempDirectory = "/var/tmp";
    settings->ContactFirstName = "Ann";
    settings->ContactLastName = "Lee";
    settings->ContactCompany = "Co";
    settings->ContactPhone = "+1 555";
    settings->ContactEmail = "ann@example.invalid";
    settings->Anonymous = true;
    config.Session.Set(settings, true);
    auto* local = new Ostiv_Target_ostivconfig();
    local->Type = "local";
    config.Target.Add(local);
    config.Target.Add(RemoteTarget("db1", "pa<ss>&\"word"));
    config.Target.Add(RemoteTarget("db2", "second"));

    std::string const written = WriteConfiguration(config);
    SaveAndLint("soap", "configuration.xml", written);
    // The password holds a less-than sign, a greater-than sign, an ampersand and a quote, and each
    // must appear as its entity.
    EXPECT_NE(written.find(Leaf("Password", "pa&lt;ss&gt;&amp;&quot;word")), std::string::npos) << written;
    EXPECT_NE(written.find(Leaf("File", "/etc/hosts") + Leaf("File", "")), std::string::npos);
    // Writing needs the password's text for a moment; this checks that the plain text is gone from
    // the object afterwards.
    EXPECT_TRUE(config.Target[1]->Password.IsNull()) << "held masked after writing";

    ParsedXml parsed(written);
    auto read = ReadAs<Ostiv_OstivCollectorConfig_ostivconfig>(parsed);
    EXPECT_EQ(WriteConfiguration(*read), written);
    // The targets keep the order in which they were added: 0 is local, 1 is db1 and 2 is db2. The
    // indexes below depend on the count.
    ASSERT_EQ(read->Target.Count(), 3);
    Ostiv_Target_ostivconfig* remote = read->Target[1];
    EXPECT_TRUE(remote->Password.IsNull()) << "held masked after reading";
    // IsNull is also true for a target that never had a password, such as the local one below, so
    // only decrypting proves that the value arrived.
    EXPECT_EQ(Unmasked(remote->Password), "pa<ss>&\"word");
    EXPECT_EQ(Text(read->Target[0]->Type), "local");
    EXPECT_TRUE(read->Target[0]->Password.IsNull());
    EXPECT_EQ(Text(remote->MachineRelabel[0]->Label), "Database");
    EXPECT_EQ(Text(remote->suPasword), "su-pw");
    EXPECT_TRUE(remote->GetVMPerformance);
    EXPECT_EQ(read->Session->DurationHours, 48);
    // Never set above and therefore not written; true is the default.
    EXPECT_TRUE(read->Session->WebService);
}

TEST(Configuration, TargetWithoutTypeOrPasswordWritesNeither)
{
    Ostiv_OstivCollectorConfig_ostivconfig config;
    config.version = "1.1";
    // An untouched settings object is set so that Session is written as a start and an end tag,
    // not as the self-closing form used for a null one.
    config.Session.Set(new Ostiv_SessionSettings_ostivconfig(), true);
    config.Target.Add(new Ostiv_Target_ostivconfig());
    EXPECT_EQ(WriteConfiguration(config), RootStart() + "<ostivconfig:Session></ostivconfig:Session>\n"
                                                        "<ostivconfig:Target></ostivconfig:Target>\n"
                                                        "</ostivconfig:ostiv>\n");
}

// The file is edited by hand: a setting out of the saved order, or one this version does not
// know, costs nothing of what follows it.
TEST(Configuration, ChildrenOutOfOrderAreReadByName)
{
    // The namespace is declared as the default here, without the ostivconfig prefix used in
    // writing, so elements are matched by namespace and not by prefix.
    std::string const open = "<ostiv xmlns=\"" + Text(SoapXmlOstiv::ostivconfig.uri) + "\" version=\"1.0\">";
    {
        // WebService stands ahead of DurationHours, the reverse of the written order, and the
        // unknown element sits in the middle; the two settings after it must still be read.
        ParsedXml parsed(open + "<Session><WebService>false</WebService><QorvaFile>wsc</QorvaFile>"
                                "<Unknown>1</Unknown><DurationHours>5</DurationHours><Interactive>false</Interactive>"
                                "</Session></ostiv>");
        auto config = ReadAs<Ostiv_ostiv_ostivconfig>(parsed);
        EXPECT_EQ(Text(config->version), "1.0");
        EXPECT_FALSE(config->Session->WebService);
        EXPECT_EQ(Text(config->Session->QorvaFile), "wsc");
        EXPECT_EQ(config->Session->DurationHours, 5);
        EXPECT_FALSE(config->Session->Interactive);
    }
    {
        // Entries of one list need not be neighbours: an IgnoreDevice separates the two
        // MachineRelabel elements, and a Sudo separates the two File elements.
        ParsedXml parsed(open + "<Session/><Target><suUsername>root</suUsername><Address>h</Address>"
                                "<MachineRelabel Machine=\"h\" Label=\"H\"/><IgnoreDevice Machine=\"h\" Device=\"d\"/>"
                                "<MachineRelabel Machine=\"g\" Label=\"G\"/><File>/etc/a</File><Sudo>yes</Sudo>"
                                "<File>/etc/b</File></Target></ostiv>");
        auto config = ReadAs<Ostiv_ostiv_ostivconfig>(parsed);
        ASSERT_EQ(config->Target.Count(), 1);
        Ostiv_Target_ostivconfig* target = config->Target[0];
        // A target without the Type attribute is accepted and its type stays empty.
        EXPECT_TRUE(target->Type.empty());
        EXPECT_EQ(Text(target->Address), "h");
        EXPECT_EQ(target->MachineRelabel.Count(), 2);
        EXPECT_EQ(target->IgnoreDevice.Count(), 1);
        EXPECT_EQ(target->File.Count(), 2);
        EXPECT_EQ(Text(target->Sudo), "yes");
        EXPECT_EQ(Text(target->suUsername), "root");
    }
    {
        // The session stands between two targets; both targets must be collected, in document
        // order.
        ParsedXml parsed(open + "<Target Type=\"local\"/><Session><DurationHours>5</DurationHours></Session>"
                                "<Target Type=\"linux\"/></ostiv>");
        auto config = ReadAs<Ostiv_ostiv_ostivconfig>(parsed);
        ASSERT_FALSE(config->Session.IsNull());
        EXPECT_EQ(config->Session->DurationHours, 5);
        ASSERT_EQ(config->Target.Count(), 2);
        EXPECT_EQ(Text(config->Target[0]->Type), "local");
        EXPECT_EQ(Text(config->Target[1]->Type), "linux");
    }
}

} // namespace
} // namespace Qorva
