// The real collector program on a pseudo-terminal: start-up, command line, run flow, console
// input, signals and exit statuses.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Core/OS/Linux/ExitKeeper.h"
#include "Support/CollectorProgram.h"
#include "Support/Gate.h"
#include "Support/MetaTagFixtures.h"
#include "Support/ProcessTable.h"
#include "Support/SshServer.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/UnusedPort.h"

namespace Qorva::Test {
namespace {

constexpr const char* Banner = "Brenvale Collector (version .40) running.\n";
constexpr const char* UsageText =
    "Usage: brenvale [OPTION]...\n\n"
    "  -a, --automate      operate in a non-interactive mode\n"
    "  -e, --extended      allow up to 7 day session durations (Do not use unless advised by Quendra certified "
    "storage professional)\n"
    "  -h, --help          display this usage information\n"
    "  -y, --yestoall      include all disks discovered.\n"
    "  -n, --nowebservice  do not attempt web connection\n"
    "  --zelvan=filename   Upload an ZELVAN file\n"
    "  --tarvo=folder\t\t  Package up TARVO telemetry files in this folder\n"
    "  --ostrand=sqlgzfile Package up an Ostrand *sql.gz file\n"
    "  --kelm=folder        Package up a folder of KELM performance files\n"
    "  --strelvo           Connect to an Strelvo cluster\n"
    "  --arvel             Connect to a Arvel array\n\n"
    "  --metafile=file     the meta tag (identity, certificates, service addresses) from this file\n"
    "                      instead of the one built into the program\n"
    "  --webservice=url    the collection web service's address instead of the meta tag's\n"
    "  -c, --config        read the saved configuration from standard input (never saved back)\n"
    "  -s, --smoke         a 10-minute session\n"
    "  -i, --ignoreduplicates  monitor a disk even when the same server's disk is monitored already\n"
    "  -u, --uncompressed  also write an uncompressed XML copy of the performance log\n"
    "  --anon              anonymise the names of machines, disks and interfaces\n"
    "  --noraw             ignore raw devices\n"
    "  --packages          do not send the list of installed packages (-p sends it, the default)\n"
    "  -l, --logwebservice keep the web service's messages in msg_N folders\n"
    "  -t, --trace         write the troubleshooting trace (always on)\n"
    "  --arvelpre42        the Arvel array runs a release before 4.2\n"
    "  --settest=name      set a test switch (for test runs only)\n"
    "\n";
constexpr const char* Eula = "By typing yes below, you acknowledge";
constexpr const char* Identity = "Please confirm your identity.";
constexpr const char* Consent = "Please type yes if you want Brenvale to establish a secure (HTTPS) connection";
constexpr const char* Replay = "Would you like to use the previous discovery configuration";
constexpr const char* Unexpected = "\nUnexpected response.  Please try again.\n";
constexpr const char* Configuration = "<ostiv version=\"1.1\"><Session/></ostiv>\n";

int Count(std::string const& text, std::string const& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ProgramTest : public ::testing::Test
{
protected:
    // The last line the program itself wrote to its trace.
    std::string LastTraceLine() const
    {
        std::vector<std::string> lines = program.TraceTexts();
        while (!lines.empty() && (lines.back().empty() || lines.back().find("Log Stopped") != std::string::npos))
            lines.pop_back();
        return lines.empty() ? std::string() : lines.back();
    }

    CollectorProgram program;
};

// A bad argument or --help: the usage text byte for byte, status 1, and the run never starts. The
// argument is shown with its control bytes, line breaks and bytes that are not UTF-8 escaped.
TEST_F(ProgramTest, RejectedCommandLinesPrintTheUsageAndEndWithStatusOne)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // As shown.
        std::string invalid;
    };
    std::vector<Case> const cases = {
        {{"-ax"}, "-ax"},
        {{"--"}, "--"},
        {{"--anonymous"}, "--anonymous"},
        {{"-n", "collect"}, "collect"},
        {{"--webservice"}, "--webservice"},
        {{"--bogus\x1b[2J\x9b\xff"}, "--bogus\\x1B[2J\\x9B\\xFF"},
        {{"--a\nb\tc"}, "--a\\x0Ab\\x09c"},
        {{"--na\xc3\xafve"}, "--na\xc3\xafve"},
        {{"-y", "--help", "-x"}, ""},
        {{"-h"}, ""},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        run.Start(c.arguments);
        EXPECT_EQ(run.Status(), 1) << c.arguments[0];
        std::string expected = Banner;
        if (!c.invalid.empty())
            expected += "Invalid command line argument:  '" + c.invalid + "' is not a valid argument.\n";
        expected += UsageText;
        EXPECT_EQ(run.Screen(), expected) << c.arguments[0];
        EXPECT_FALSE(run.TraceHas("RUNNING:")) << c.arguments[0];
        EXPECT_FALSE(run.TraceHas("OSTIV Linux Collector")) << c.arguments[0];
        EXPECT_EQ(run.TraceTexts().front(), "******* Brenvale Native Collector *******");
    }
}

TEST_F(ProgramTest, StartUpWritesTheTraceInTheWorkingDirectoryAndEndsItWithTheStatus)
{
    program.StartWithMetaFile({});
    program.Expect(Banner);
    program.Answer("no");
    EXPECT_EQ(program.Status(), 1);
    std::string trace = program.Trace();
    EXPECT_EQ(trace.rfind("******* Brenvale Native Collector *******\r\n", 0), 0u);
    EXPECT_NE(trace.find("[INFO ] OSTIV Linux Collector (version .40) "), std::string::npos);
    EXPECT_NE(trace.find("[INFO ] RUNNING: Linux "), std::string::npos);
    EXPECT_EQ(LastTraceLine(), "[INFO ] Shutting down. EC: 1.");
}

// The meta file named, whole and the last one named, is the one loaded: when it does not load the
// run ends before the first prompt naming it as given (a line feed escaped) and saying what
// failed, even beside a valid file it could be taken for.
TEST_F(ProgramTest, WithoutAUsableMetaTagTheRunEndsWithTheExceptionText)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string text;
        // Written beside the valid meta.xml.
        std::string brokenXml;
    };
    std::vector<Case> const cases = {
        {{}, "No Config Found. Please specify config file in the arguments - i.e. --metafile=FILE", ""},
        {{"--metafile=missing.xml"}, "Config file missing.xml was not found or is invalid.", ""},
        {{"--metafile=meta.xml\nzz"}, "Config file meta.xml\\x0Azz was not found or is invalid.", ""},
        {{"--metafile=meta.xml", "--metafile=missing.xml"}, "Config file missing.xml was not found or is invalid.", ""},
        {{"--metafile=broken.xml"},
         "Config file broken.xml is not valid XML: line 2, column 8: an unexpected '_'.",
         "<OstivMetaTag>\n<Client_Cert/>\n</OstivMetaTag>\n"},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        run.WriteMetaFile(CollectorProgram::ValidTag());
        if (!c.brokenXml.empty())
            WriteWholeFile(run.Directory().File("broken.xml"), c.brokenXml);
        run.Start(c.arguments);
        EXPECT_EQ(run.Status(), 1);
        EXPECT_NE(run.Screen().find("Runtime Error: '" + c.text + "'"), std::string::npos) << run.Screen();
        EXPECT_NE(run.Trace().find("[ERROR] Exception Runtime Error: '" + c.text + "'"), std::string::npos);
        EXPECT_EQ(run.Screen().find(Eula), std::string::npos);
    }
}

// A character reference in the meta file is the character it names (shown escaped, as every
// text of the tag is).
TEST_F(ProgramTest, AMetaFileWithACharacterReferenceLoads)
{
    std::string xml = CollectorProgram::ValidTag().Xml();
    std::string const company = "<UserDisplayCompany>Brenvale Test</UserDisplayCompany>";
    ASSERT_NE(xml.find(company), std::string::npos);
    xml.replace(xml.find(company), company.size(), "<UserDisplayCompany>Brenvale&#10;T&#x65;st</UserDisplayCompany>");
    WriteWholeFile(program.Directory().File("meta.xml"), xml);
    program.Start({"--metafile=meta.xml"});
    program.Answer("yes");
    program.Answer("no");
    EXPECT_EQ(program.Status(), 1);
    EXPECT_NE(program.Screen().find("\nCompany: Brenvale\\x0ATest\nIs this correct? (yes/no):"), std::string::npos)
        << program.Screen();
}

// Only the table's exact words answer; a line longer than the answer buffer is one wrong answer,
// so its tail never answers the next prompt.
TEST_F(ProgramTest, OnlyTheExactAnswerWordsAreTaken)
{
    // A configuration in the working directory: a "no" to the EULA must not even read it.
    WriteWholeFile(program.Directory().File("Brenvale_Configuration.xml"), Configuration);
    program.StartWithMetaFile({});
    std::vector<std::string> const wrong = {"Y", "Yes", "yes ", " no", "YES", std::string(63, 'x') + "yes", ""};
    for (std::string const& answer : wrong)
        program.Answer(answer);
    program.Answer("no");
    EXPECT_EQ(program.Status(), 1);
    std::string screen = program.Screen();
    EXPECT_EQ(Count(screen, Unexpected), static_cast<int>(wrong.size()));
    EXPECT_EQ(Count(screen, Eula), static_cast<int>(wrong.size()) + 1);
    EXPECT_EQ(screen.find(Identity), std::string::npos);
    EXPECT_FALSE(program.TraceHas("Previous configuration file discovered."));
}

TEST_F(ProgramTest, TheCurrentLanguagesWordsAnswer)
{
    program.StartWithMetaFile({"-n"}, {"LANG=de_DE.UTF-8"});
    for (std::string answer : {"yes", "ja", "j"}) {
        program.Expect("(ja/nein):");
        program.Type(answer + std::string("\n"));
    }
    // The local host has no disks in this build: its error pause, then the menu, each ended by
    // the end of input.
    ASSERT_TRUE(program.WaitForTrace("Failed to detect any devices"));
    program.TypeEndOfInputAtAKey();
    // The menu is traced once the pause gave the terminal its line mode back.
    ASSERT_TRUE(program.WaitForTrace("PrintOptions()"));
    program.TypeEndOfInputAtAKey();
    EXPECT_EQ(program.Status(), 2);
    std::string screen = program.Screen();
    EXPECT_EQ(Count(screen, "(ja/nein):"), 3);
    EXPECT_EQ(Count(screen, "Indem Sie unten ja eingeben"), 2);
    EXPECT_TRUE(program.TraceHas("End of input at the menu.  Exiting."));
}

TEST_F(ProgramTest, TheIdentityPromptNamesTheAccountAndANoSendsTheUserToTheApplication)
{
    program.StartWithMetaFile({});
    program.Answer("yes");
    program.Answer("n");
    EXPECT_EQ(program.Status(), 1);
    std::string screen = program.Screen();
    EXPECT_NE(screen.find("Please confirm your identity.\nAny information collected will be published to this "
                          "account.\nFirst Name: Ann\nLast Name: Lee\nCompany: Brenvale Test\nIs this correct? "
                          "(yes/no):"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Please do not use this collector.\nInstead you must login to your Brenvale account and "
                          "download a new collector.\nYou may download a new collector from here:\n"
                          "https://app.brenvale.test/collectors\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(Consent), std::string::npos);
}

TEST_F(ProgramTest, ACollectorBuiltForAConsultantNamesBoth)
{
    MetaTagDocument tag = CollectorProgram::ValidTag();
    tag.managedFirstName = "Cy";
    tag.managedLastName = "Moss";
    tag.managedCompany = "Moss Consulting";
    tag.managedEmail = "cy@moss.test";
    program.WriteMetaFile(tag);
    program.Start({"--metafile=meta.xml", "-n"});
    program.Answer("yes");
    program.Answer("yes");
    program.ExpectMenu();
    program.Type("8");
    EXPECT_EQ(program.Status(), 0);
    EXPECT_NE(program.Screen().find("\nAny information collected will be published to this account.\nFirst Name: "
                                    "Ann\nLast Name: Lee\nCompany: Brenvale Test\nThis collector was built on your "
                                    "behalf by a systems consultant.\nFirst Name: Cy\nLast Name: Moss\nCompany: Moss "
                                    "Consulting\nEmail: cy@moss.test\nAny information that you collect will be shared "
                                    "with this consultant's Brenvale account.\nDo you wish to proceed?  (yes/no):"),
              std::string::npos)
        << program.Screen();
}

// Which address the connection gets, and when there is none.
TEST_F(ProgramTest, TheWebServiceAddressComesFromTheCommandLineOrTheTagAndNoWebServiceSkipsIt)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string consent;
        bool asked;
        std::string traceLine;
    };
    std::vector<Case> const cases = {
        {{}, "yes", true, "Initializing web service: https://127.0.0.1:9/collector"},
        {{"--webservice=https://127.0.0.1:7/other"}, "yes", true, "Initializing web service: https://127.0.0.1:7/other"},
        {{}, "no", true, "User opted not to connect to web service."},
        {{"-n"}, "", false, ""},
        // The connection made with the message-log switch makes its log folder at once.
        {{"-l"}, "yes", true, "Message log directory created at \"msg_0\""},
        {{"-l"}, "no", true, "User opted not to connect to web service."},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        run.StartWithMetaFile(c.arguments);
        run.Answer("yes");
        run.Answer("yes");
        if (c.asked)
            run.Answer(c.consent);
        run.ExpectMenu();
        run.Type("8");
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(run.Screen().find(Consent) != std::string::npos, c.asked);
        if (!c.traceLine.empty()) {
            EXPECT_TRUE(run.TraceHas(c.traceLine)) << c.traceLine;
        }
        if (c.consent != "yes") {
            EXPECT_FALSE(run.TraceHas("Initializing web service"));
        }
        EXPECT_EQ(::access(run.Directory().File("msg_0").c_str(), F_OK) == 0,
                  c.consent == "yes" && c.arguments == std::vector<std::string>{"-l"});
        EXPECT_TRUE(run.TraceHas("[INFO ] User selected to quit OSTIV."));
        EXPECT_EQ(run.Screen().find(Replay), std::string::npos);
    }
}

// A meta tag without the address a mode needs: said at once, naming the meta file, with a
// non-zero status, and nothing is tried (no request, no "Reconnecting..."): the uploader's address
// for an existing package (--zelvan=) and for a file mode's upload. A session whose tag holds no
// collection service address says so at once and goes on to write its log, as a tag made for
// local use wants.
TEST_F(ProgramTest, AMetaTagWithoutTheAddressAModeNeedsIsSaidAtOnce)
{
    TemporaryDirectory files("meta-address");
    WriteWholeFile(files.File("earlier.zelvan"), "a package made earlier");
    WriteWholeFile(files.File("db.sql.gz"), std::string(5000, 'd'));
    std::string const uploader = "The meta tag in 'meta.xml' holds no address of the upload service "
                                 "(UploaderWebSeriviceUrl): nothing can be uploaded.\n";
    std::string const collection = "The meta tag in 'meta.xml' holds no address of the collection web service "
                                   "(WebSeriviceUrl): the session cannot send its data as it collects them, and "
                                   "writes them to its performance log instead.\n";
    struct Row
    {
        char const* name;
        std::vector<std::string> arguments;
        bool special;
        // The file mode asks whether to upload or to make a package: the answer is yes.
        bool asked;
        std::string said;
        int status;
    };
    std::vector<Row> const rows = {
        {"--zelvan=", {"--zelvan=" + files.File("earlier.zelvan")}, true, false, uploader, 2},
        {"--ostrand= uploading", {"--ostrand=" + files.File("db.sql.gz")}, true, true, uploader, 2},
        // A tag made for local use: the run goes on to its menu, and the session writes its log.
        {"a session that would stream", {"--metafile=meta.xml", "-a"}, false, false, collection, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CollectorProgram run;
        if (row.special) {
            run.StartSpecialMode(row.arguments, "");
        } else {
            MetaTagDocument tag = CollectorProgram::ValidTag();
            tag.webSeriviceUrl.clear();
            run.WriteMetaFile(tag);
            run.Start(row.arguments);
        }
        if (row.asked) {
            run.Expect("Would you like to upload the data now to Brenvale");
            run.Type("yes\n");
        }
        if (!row.special) {
            run.ExpectMenu();
            run.Type("8");
        }
        EXPECT_EQ(run.Status(), row.status);
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find(row.said), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Reconnecting"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("lost"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Unable to connect"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Beginning the session."), std::string::npos) << screen;
        EXPECT_FALSE(run.TraceHas("Invalid url"));
    }
}

// An uploader address that is no http or https URL with a host is said at once, naming the meta
// file and the address (escaped), with status 2 and no request; one that is valid but cannot be
// reached is tried again, its address and cause said at the first failure and when the upload
// gives up, and nothing is said to be lost, since nothing was connected.
TEST_F(ProgramTest, AnUploaderAddressThatIsNotValidOrNotReachedIsSaidWithItsCause)
{
    TemporaryDirectory files("uploader-address");
    WriteWholeFile(files.File("earlier.zelvan"), "a package made earlier");
    std::string const refused = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/upload";
    std::string const notHttp = "it is not a valid http or https URL";
    auto invalid = [](std::string const& shown, std::string const& why) {
        return "The meta tag in 'meta.xml' holds an address of the upload service (UploaderWebSeriviceUrl) that "
               "cannot be used: '" +
               shown + "': " + why + ". Nothing was sent.\n";
    };
    struct Row
    {
        char const* name;
        std::string address;
        std::vector<std::string> said;
    } const rows[] = {
        {"not a url", "not a url", {invalid("not a url", notHttp)}},
        {"no host", "http://", {invalid("http://", "it names no host")}},
        {"another scheme", "ftp://x", {invalid("ftp://x", notHttp)}},
        {"a control byte", "not\x1b[2Ja url", {invalid("not\\x1B[2Ja url", notHttp)}},
        {"a refused port",
         refused + "/",
         {"The Brenvale upload service at '" + refused + "' could not be reached: ",
          "Connection refused. Trying again...\n",
          "Unable to connect to the Brenvale upload service at '" + refused + "': "}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CollectorProgram run;
        run.StartSpecialMode({"--zelvan=" + files.File("earlier.zelvan"), "--settest=UploaderBackoffScale=0.01"},
                             row.address);
        EXPECT_EQ(run.Status(), 2);
        std::string const screen = run.Screen();
        for (std::string const& words : row.said)
            EXPECT_NE(screen.find(words), std::string::npos) << words << "\n" << screen;
        // Each try of a service never reached is said as it is made, the last one as the end.
        EXPECT_EQ(Count(screen, "could not be reached"), Count(screen, "Trying again...")) << screen;
        EXPECT_EQ(Count(screen, "could not be reached") > 0, row.said.size() > 1) << screen;
        EXPECT_EQ(screen.find("lost"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Reconnecting"), std::string::npos) << screen;
        if (row.said.size() == 1) {
            EXPECT_FALSE(run.TraceHas("Sending uploader negotiate protocol"));
        }
    }
}

// An address with a user part by any reading (an '@' after the start of its authority, whatever
// its password holds) is refused at once for every kind of address, with status 2 and nothing
// sent, whatever else is wrong with it: the upload service and the collection web service sign
// the collector in by its certificate and take no password, and an array takes its login at the
// prompts after the address. A user name alone is called a user name. The console and the trace
// show the password as *** (the user name kept) and never the password itself; the message names
// the host that follows the last '@'. The web application's address is only shown: masked too.
TEST_F(ProgramTest, AnAddressWithAUserPartIsRefusedAtOnceShowingThePasswordAsStars)
{
    TemporaryDirectory files("address-password");
    WriteWholeFile(files.File("earlier.zelvan"), "a package made earlier");
    struct Form
    {
        char const* name;
        std::string address;
        std::string shown;
        // The host the message names, as written after the last '@'.
        std::string host;
        bool password;
    };
    std::vector<Form> const forms = {
        {"user:pw@host", "https://svcacct:S3cretPw9@127.0.0.1/api", "https://svcacct:***@127.0.0.1/api", "127.0.0.1",
         true},
        {"user:pw@host:port", "https://svcacct:S3cretPw9@127.0.0.1:22298/api",
         "https://svcacct:***@127.0.0.1:22298/api", "127.0.0.1", true},
        {"a password holding %40", "https://svcacct:S3cret%40Pw9@localhost:22298/api/",
         "https://svcacct:***@localhost:22298/api/", "localhost", true},
        {"a password holding ':'", "https://svcacct:S3cret:Pw9@localhost/api", "https://svcacct:***@localhost/api",
         "localhost", true},
        {"a password holding '@'", "https://svcacct:S3cret@Pw9@localhost/api", "https://svcacct:***@localhost/api",
         "localhost", true},
        {"a password holding '/'", "https://svcacct:S3c/retPw9@localhost/api/", "https://svcacct:***@localhost/api/",
         "localhost", true},
        {"a password holding '?'", "https://svcacct:S3c?retPw9@127.0.0.1:22298/api/",
         "https://svcacct:***@127.0.0.1:22298/api/", "127.0.0.1", true},
        {"a password holding '#'", "https://svcacct:S3c#retPw9@localhost/api", "https://svcacct:***@localhost/api",
         "localhost", true},
        {"user@host without password", "https://svcacct@127.0.0.1/api", "https://svcacct@127.0.0.1/api", "127.0.0.1",
         false},
        {"an empty password", "https://svcacct:@127.0.0.1/api", "https://svcacct:***@127.0.0.1/api", "127.0.0.1", true},
        {"IPv6 with a port", "https://svcacct:S3cretPw9@[::1]:22298/api", "https://svcacct:***@[::1]:22298/api",
         "[::1]", true},
        {"IPv6 without a port, a password holding '/'", "https://svcacct:S3c/retPw9@[::1]/api",
         "https://svcacct:***@[::1]/api", "[::1]", true},
        {"a bad scheme", "htps://svcacct:S3c/retPw9@localhost/api/", "htps://svcacct:***@localhost/api/", "localhost",
         true},
    };
    // The text after the typed address: the terminal echoes what the user typed at the prompt.
    auto shownAfter = [](std::string const& screen, std::string const& typed) {
        size_t const at = typed.empty() ? std::string::npos : screen.find(typed);
        return at == std::string::npos ? screen : screen.substr(at + typed.size());
    };
    // An array's address is a host and port without scheme and path.
    auto asArrayAddress = [](std::string const& address) {
        size_t const start = address.find("://") + 3;
        size_t const end = address.find('/', address.rfind('@'));
        return address.substr(start, end - start);
    };
    for (Form const& form : forms) {
        std::string const arrayAddress = asArrayAddress(form.address);
        std::string const arrayShown = asArrayAddress(form.shown);
        std::string const what = form.password ? "a user name and password" : "a user name";
        std::string const takes = form.password ? "takes no password" : "takes no user name";
        std::string const uploader = "The meta tag in 'meta.xml' holds an address of the upload service "
                                     "(UploaderWebSeriviceUrl) with " + what + ": '" + form.shown +
                                     "'. The upload service " + takes +
                                     " in its address, since the collector signs in with its own certificate: "
                                     "nothing was sent to " + form.host + ".\n";
        auto collection = [&](std::string const& source) {
            return "The address of the collection web service '" + form.shown + "', given by '" + source +
                   "', holds " + what + ". The collection web service " + takes +
                   " in its address, since the collector signs in with its own certificate: nothing was sent to " +
                   form.host + ", and the run stops.\n";
        };
        std::string const array = "The array address '" + arrayShown + "' holds " + what +
                                  ". Give the array's host name or IP address "
                                  "alone, and its user name and password at the prompts that follow the address. "
                                  "Nothing was sent.\n";
        std::string const application = "You may download a new collector from here:\n" + form.shown + "\n";
        struct Kind
        {
            char const* name;
            std::function<void(CollectorProgram&)> start;
            std::string said;
            // What the program would have done next, which it must not have done.
            std::string neverInTrace;
            std::string neverOnScreen;
            std::string typed;
            int status = 2;
        } const kinds[] = {
            {"the upload service",
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--zelvan=" + files.File("earlier.zelvan")}, form.address);
             },
             uploader, "Sending uploader negotiate protocol", "Reconnecting", ""},
            {"the collection web service on the command line",
             [&](CollectorProgram& run) {
                 run.StartWithMetaFile({"--webservice=" + form.address});
                 run.Answer("yes");
                 run.Answer("yes");
                 run.Answer("yes");
             },
             collection("--webservice"), "Initializing web service", "(8)  Quit.", ""},
            {"the collection web service of the meta tag",
             [&](CollectorProgram& run) {
                 MetaTagDocument tag = CollectorProgram::ValidTag();
                 tag.webSeriviceUrl = form.address;
                 run.WriteMetaFile(tag);
                 run.Start({"--metafile=meta.xml"});
                 run.Answer("yes");
                 run.Answer("yes");
                 run.Answer("yes");
             },
             collection("meta.xml"), "Initializing web service", "(8)  Quit.", ""},
            {"an Arvel array",
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--arvel"});
                 run.Expect("Address:");
                 run.Type(arrayAddress + "\n");
             },
             array, "Establishing Arvel connection", "Username:", arrayAddress},
            {"a Strelvo system",
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--strelvo"});
                 run.Expect("Address:");
                 run.Type(arrayAddress + "\n");
             },
             array, "Establishing Strelvo connection", "Username:", arrayAddress},
            // Only shown, when the user is not the one the tag names: the run ends as it would.
            {"the web application",
             [&](CollectorProgram& run) {
                 MetaTagDocument tag = CollectorProgram::ValidTag();
                 tag.appUrl = form.address;
                 run.WriteMetaFile(tag);
                 run.Start({"--metafile=meta.xml"});
                 run.Answer("yes");
                 run.Answer("no");
             },
             application, "Initializing web service", "(8)  Quit.", "", 1},
        };
        for (Kind const& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + form.name);
            CollectorProgram run;
            kind.start(run);
            EXPECT_EQ(run.Status(), kind.status);
            std::string const screen = shownAfter(run.Screen(), kind.typed);
            EXPECT_NE(screen.find(kind.said), std::string::npos) << kind.said << "\n" << screen;
            EXPECT_EQ(screen.find(kind.neverOnScreen), std::string::npos) << screen;
            std::string const trace = run.Trace();
            EXPECT_FALSE(run.TraceHas(kind.neverInTrace));
            for (std::string const& text : {screen, trace})
                EXPECT_EQ(text.find("S3c"), std::string::npos) << text;
            if (kind.status == 2) {
                EXPECT_TRUE(run.TraceHas(kind.typed.empty() ? form.shown : arrayShown)) << run.TraceTail();
            }
        }
    }
}

// An address the program cannot use as written (a port outside 1-65535 or followed by more than
// '/', '?' or '#', two ports, no host, a zone, an '@' that may end a password or belong to the
// path, a '\' before an '@', an IPv4 host in another form than four decimal numbers, a host name
// that is not UTF-8 or not ASCII, a URL typed where a host is asked) is refused at once for every
// kind of address, with status 2, nothing sent and nothing tried, showing the address (a password
// it may hold masked, a port never) and what is wrong with it. The upload service and the
// collection web service are reached over https only. The web application's address, which a
// browser opens, is checked at the start as every other address is.
TEST_F(ProgramTest, AnAddressThatCannotBeUsedAsWrittenIsRefusedAtOnceWithWhatIsWrong)
{
    TemporaryDirectory files("address-unusable");
    WriteWholeFile(files.File("earlier.zelvan"), "a package made earlier");
    std::string const port = "its port is not a number from 1 to 65535";
    std::string const ambiguous = "an '@' after its host may end a password or be part of its path, so the host it "
                                  "names is uncertain: write an '@' in a path as %40, and a '/' in a password as %2F";
    std::string const numeric =
        "its host reads as a number but is not written as four decimal numbers from 0 to 255 without leading zeros: "
        "a leading zero, hexadecimal or fewer than four numbers reach another address than they seem to name. Write "
        "an IPv4 address as four decimal numbers, as 192.0.2.10";
    struct Form
    {
        char const* name;
        // Empty: not a form of this kind.
        std::string url;
        std::string shownUrl;
        std::string array;
        std::string shownArray;
        std::string why;
        // Refused for the services the collector sends to, not for the web application's.
        bool serviceOnly = false;
    };
    std::vector<Form> const forms = {
        {"plain http", "http://127.0.0.1:22298/api/", "", "", "",
         "it uses plain http, and the service is reached over https only: the collector's credentials and data "
         "would travel in clear. Write the address with https://",
         true},
        {"a leading zero", "https://127.0.0.010:22298/api/", "", "127.0.0.010:22298", "", numeric},
        {"hexadecimal", "https://0x7f.1:22298/api/", "", "0x7f.1:22298", "", numeric},
        {"fewer than four numbers", "https://127.1:22298/api/", "", "127.1:22298", "", numeric},
        {"one number", "https://2130706433:22298/api/", "", "2130706433:22298", "", numeric},
        {"a host that is not UTF-8", "https://\xFF\xFE.example:22298/api/", "https://\\xFF\\xFE.example:22298/api/",
         "\xFF\xFE.example:22298", "\\xFF\\xFE.example:22298",
         "its host name holds bytes that are not UTF-8 text, and names no host"},
        {"a host name that is not ASCII", "https://stra\xC3\x9F" "e.example:22298/api/", "",
         "stra\xC3\x9F" "e.example:22298", "",
         "its host name is not ASCII: write its ASCII form, in which each label that is not ASCII begins with xn--"},
        {"two ports", "https://127.0.0.1:22298:22298/api/", "", "127.0.0.1:22298:22298", "",
         "it has two ports: a second ':' and number follow its port"},
        {"a '\\' before an '@'", "https://127.0.0.1:22298\\@evil/", "", "127.0.0.1:22298\\@evil", "",
         "a '\\' comes before its path, which some readers take as the start of the path and others as part of a "
         "user name or password, so the host it names is uncertain: write '/' to start a path, and %5C for a '\\' in "
         "a password"},
        {"port 0", "https://127.0.0.1:0/api/", "", "127.0.0.1:0", "", port},
        {"port 65536", "https://127.0.0.1:65536/api/", "", "127.0.0.1:65536", "", port},
        {"port 99999", "https://127.0.0.1:99999/api/", "", "127.0.0.1:99999", "", port},
        {"a port followed by x", "https://127.0.0.1:443x/api/", "", "127.0.0.1:443x", "",
         "its port is followed by something other than '/', '?' or '#'"},
        {"no host", "https://:22298/api/", "", ":22298", "", "it names no host"},
        {"an IPv6 zone", "https://[fe80::1%25lo]:22298/api/", "", "[fe80::1%25lo]:22298", "",
         "its host holds an IPv6 zone (the part after '%25'), which the collector does not connect through"},
        {"an '@' in the path", "https://127.0.0.1:22298/a@b", "https://127.0.0.1:22298/***@b", "127.0.0.1:22298/a@b",
         "127.0.0.1:22298/***@b", ambiguous},
        {"a URL at the host prompt", "", "", "HTTPS://127.0.0.1:22298/", "",
         "it is a URL, where the array's host name or IP address alone is asked for"},
        {"a path at the host prompt", "", "", "127.0.0.1:22298/api", "",
         "it holds a path, and an array's address has none"},
    };
    for (Form const& form : forms) {
        std::string const shownUrl = form.shownUrl.empty() ? form.url : form.shownUrl;
        std::string const shownArray = form.shownArray.empty() ? form.array : form.shownArray;
        auto collection = [&](std::string const& source) {
            return "The address of the collection web service '" + shownUrl + "', given by '" + source +
                   "', cannot be used: " + form.why + ". Nothing was sent, and the run stops.\n";
        };
        std::string const array = "The array address '" + shownArray + "' cannot be used: " + form.why +
                                  ". Give the array's host name or IP address alone, with ':' and its port when it "
                                  "is not 443. Nothing was sent.\n";
        struct Kind
        {
            char const* name;
            bool url;
            std::function<void(CollectorProgram&)> start;
            std::string said;
            // What the program would have done next, which it must not have done.
            std::string neverInTrace;
            std::string neverOnScreen;
        } const kinds[] = {
            {"the upload service", true,
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--zelvan=" + files.File("earlier.zelvan")}, form.url);
             },
             "The meta tag in 'meta.xml' holds an address of the upload service (UploaderWebSeriviceUrl) that cannot "
             "be used: '" +
                 shownUrl + "': " + form.why + ". Nothing was sent.\n",
             "Sending uploader negotiate protocol", "could not be reached"},
            {"the collection web service on the command line", true,
             [&](CollectorProgram& run) {
                 run.StartWithMetaFile({"--webservice=" + form.url});
                 run.Answer("yes");
                 run.Answer("yes");
                 run.Answer("yes");
             },
             collection("--webservice"), "Initializing web service", "(8)  Quit."},
            {"the collection web service of the meta tag", true,
             [&](CollectorProgram& run) {
                 MetaTagDocument tag = CollectorProgram::ValidTag();
                 tag.webSeriviceUrl = form.url;
                 run.WriteMetaFile(tag);
                 run.Start({"--metafile=meta.xml"});
                 run.Answer("yes");
                 run.Answer("yes");
                 run.Answer("yes");
             },
             collection("meta.xml"), "Initializing web service", "(8)  Quit."},
            {"the web application", true,
             [&](CollectorProgram& run) {
                 MetaTagDocument tag = CollectorProgram::ValidTag();
                 tag.appUrl = form.url;
                 run.WriteMetaFile(tag);
                 run.Start({"--metafile=meta.xml"});
             },
             "The meta tag in 'meta.xml' holds an address of the Brenvale web application (AppUrl) that cannot be "
             "used: '" +
                 shownUrl + "': " + form.why + ".\n",
             "Initializing web service", "(yes/no)"},
            {"an Arvel array", false,
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--arvel"});
                 run.Expect("Address:");
                 run.Type(form.array + "\n");
             },
             array, "Establishing Arvel connection", "Username:"},
            {"a Strelvo system", false,
             [&](CollectorProgram& run) {
                 run.StartSpecialMode({"--strelvo"});
                 run.Expect("Address:");
                 run.Type(form.array + "\n");
             },
             array, "Establishing Strelvo connection", "Username:"},
        };
        for (Kind const& kind : kinds) {
            if ((kind.url ? form.url : form.array).empty())
                continue;
            if (form.serviceOnly && std::string(kind.name) == "the web application")
                continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + form.name);
            CollectorProgram run;
            kind.start(run);
            EXPECT_EQ(run.Status(), 2);
            std::string screen = run.Screen();
            // The terminal echoes what the user typed at the prompt.
            if (!kind.url)
                screen = screen.substr(screen.find(form.array) + form.array.size());
            EXPECT_NE(screen.find(kind.said), std::string::npos) << kind.said << "\n" << screen;
            EXPECT_EQ(screen.find(kind.neverOnScreen), std::string::npos) << screen;
            EXPECT_EQ(screen.find("sent to"), std::string::npos) << screen;
            if ((kind.url ? shownUrl : shownArray).find("***") == std::string::npos) {
                EXPECT_EQ(screen.find("***"), std::string::npos) << screen;
            }
            EXPECT_EQ(Count(screen, form.why), 1) << screen;
            EXPECT_FALSE(run.TraceHas(kind.neverInTrace));
            EXPECT_FALSE(run.TraceHas("Error connecting to"));
            EXPECT_TRUE(run.TraceHas(kind.url ? shownUrl : shownArray)) << run.TraceTail();
        }
    }
}

// An empty or blank --webservice= names no address: said as the option's, never as the tag
// holding none, and never replaced by the tag's address; the run stops before the session.
TEST_F(ProgramTest, AnEmptyOrBlankWebServiceOptionIsSaidAsTheOptions)
{
    for (std::string const value : {"", " ", "\t"}) {
        SCOPED_TRACE("'" + value + "'");
        CollectorProgram run;
        run.StartWithMetaFile({"--webservice=" + value});
        run.Answer("yes");
        run.Answer("yes");
        run.Answer("yes");
        EXPECT_EQ(run.Status(), 2);
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find("given by '--webservice', cannot be used: it is empty or blank. Nothing was sent, and "
                              "the run stops.\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("The meta tag"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("(8)  Quit."), std::string::npos) << screen;
        EXPECT_FALSE(run.TraceHas("Initializing web service"));
    }
}

// Input that ends at any prompt of an array's address and login is said, with status 2; nothing
// is sent, and no login is tried with an empty password.
TEST_F(ProgramTest, EndOfInputAtAnArrayPromptIsSaid)
{
    std::string const ended =
        "Input ended before the array's address, user name and password were all given: nothing was sent.\n";
    for (std::string const mode : {"--arvel", "--strelvo"}) {
        for (int answered = 0; answered < 3; ++answered) {
            SCOPED_TRACE(mode + ", after " + std::to_string(answered) + " answers");
            CollectorProgram run;
            run.StartSpecialMode({mode});
            char const* const prompts[] = {"Address:", "Username:", "Password:"};
            char const* const answers[] = {"127.0.0.1:1\n", "admin\n"};
            for (int i = 0; i < answered; ++i) {
                run.Expect(prompts[i]);
                run.Type(answers[i]);
            }
            run.Expect(prompts[answered]);
            run.Type("\x04");
            EXPECT_EQ(run.Status(), 2);
            std::string const screen = run.Screen();
            EXPECT_EQ(Count(screen, ended), 1) << screen;
            EXPECT_FALSE(run.TraceHas("Establishing"));
        }
    }
}

// The line that the tag holds no collection service address is said only for a session that
// would stream: once the command line, the answers and the configuration replayed are known.
TEST_F(ProgramTest, TheMissingCollectionAddressIsSaidOnlyForASessionThatWouldStream)
{
    std::string const collection = "holds no address of the collection web service (WebSeriviceUrl)";
    auto configuration = [](char const* webService) {
        return std::string("<ostiv version=\"1.1\"><Session><WebService>") + webService +
               "</WebService></Session><Target Type=\"local\"/></ostiv>\n";
    };
    struct Row
    {
        char const* name;
        std::vector<std::string> arguments;
        // Empty: no configuration saved.
        std::string configuration;
        std::vector<std::string> answers;
        bool said;
    } const rows[] = {
        // The local host has no disks in this build: an unattended replay of it ends with status 2.
        {"a replay that wants no web service", {"-a"}, configuration("false"), {}, false},
        {"a replay that wants it", {"-a"}, configuration("true"), {}, true},
        {"a new discovery", {"-a"}, "", {}, true},
        {"a new discovery with -n", {"-a", "-n"}, "", {}, false},
        {"a new discovery the user declined to connect", {}, "", {"yes", "yes", "no"}, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CollectorProgram run;
        MetaTagDocument tag = CollectorProgram::ValidTag();
        tag.webSeriviceUrl.clear();
        run.WriteMetaFile(tag);
        if (!row.configuration.empty())
            WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"), row.configuration, 0600);
        std::vector<std::string> arguments = {"--metafile=meta.xml"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        run.Start(arguments);
        for (std::string const& answer : row.answers)
            run.Answer(answer);
        bool const replay = !row.configuration.empty();
        if (!replay) {
            run.ExpectMenu();
            run.Type("8");
        }
        EXPECT_EQ(run.Status(), replay ? 2 : 0);
        std::string const screen = run.Screen();
        EXPECT_EQ(Count(screen, collection), row.said ? 1 : 0) << screen;
        EXPECT_EQ(run.TraceHas("Running from OSTIV_Configuration.xml"), !row.configuration.empty());
    }
}

TEST_F(ProgramTest, ASavedConfigurationIsOfferedForReplay)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> answers;
        bool replayed;
    };
    // The file has no target: a replay finds it invalid.
    std::vector<Case> const cases = {
        {{"-n"}, {"yes", "yes", "yes"}, true},
        {{"-n"}, {"yes", "yes", "no"}, false},
        {{"-a"}, {}, true},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"), Configuration);
        run.StartWithMetaFile(c.arguments);
        for (std::string const& answer : c.answers)
            run.Answer(answer);
        if (!c.replayed) {
            run.ExpectMenu();
            run.Type("8");
        }
        EXPECT_EQ(run.Status(), c.replayed ? 1 : 0);
        EXPECT_EQ(run.TraceHas("[ERROR] No targets."), c.replayed);
        EXPECT_EQ(run.Screen().find(Replay) != std::string::npos, !c.answers.empty());
        EXPECT_EQ(run.TraceHas("User opted to ignore previous config."), !c.replayed);
    }
}

// A saved configuration that does not parse (here cut off in its remote host, as a full disk
// or an old writer's raw bytes leave it) is said so at the start, on the console and in the
// trace, and nothing of it is replayed: an unattended run ends with status 1, an interactive one
// goes on to a new discovery without the replay question.
TEST_F(ProgramTest, ASavedConfigurationThatCannotBeReadIsReportedAndNothingOfItReplayed)
{
    std::string const damaged = "<ostiv version=\"1.1\"><Session/><Target Type=\"local\"/><Target Type=\"linux\">"
                                "<Address>cut</Address><CommandLine>ssh -F /dev/null -p 9 127.0.0.1</Comm";
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> answers;
        int status;
    };
    std::vector<Case> const cases = {
        {{"-n"}, {"yes", "yes"}, 0},
        {{"-a"}, {}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        CollectorProgram run;
        WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"), damaged);
        run.StartWithMetaFile(c.arguments);
        for (std::string const& answer : c.answers)
            run.Answer(answer);
        run.Expect("The Brenvale_Configuration.xml file format is not valid.\n");
        if (c.status == 0) {
            run.ExpectMenu();
            run.Type("8");
        }
        EXPECT_EQ(run.Status(), c.status);
        EXPECT_TRUE(run.TraceHas("[ERROR] Config file parsing exception"));
        EXPECT_TRUE(run.TraceHas("[ERROR] OSTIV_Configuration.xml is invalid."));
        EXPECT_FALSE(run.TraceHas("Running from OSTIV_Configuration.xml")) << run.Trace();
        std::string const screen = run.Screen();
        EXPECT_EQ(screen.find(Replay), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Connecting to remote server"), std::string::npos) << screen;
    }
}

// Everything typed ahead reaches the configuration read from standard input and the prompt
// after it: the answers are read a byte at a time, never past their line.
TEST_F(ProgramTest, ConfigurationFromStandardInputLosesNothingTypedAhead)
{
    program.StartWithMetaFile({"-c"});
    program.Expect(Eula);
    program.Type(std::string("yes\nyes\nno\n") + Configuration + "\x04" + "yes\n");
    EXPECT_EQ(program.Status(), 1);
    EXPECT_TRUE(program.TraceHas("Reading the config file from STDIN."));
    EXPECT_TRUE(program.TraceHas("[ERROR] No targets."));
    EXPECT_NE(program.Screen().find(Replay), std::string::npos);
}

TEST_F(ProgramTest, AnUnattendedRunReadsItsConfigurationFromAPipe)
{
    program.WriteMetaFile(CollectorProgram::ValidTag());
    CommandResult result = RunCommand(program.CommandInDirectory("--metafile=meta.xml -a -c"), Configuration);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output.find("(yes/no)"), std::string::npos) << result.output;
    EXPECT_TRUE(program.TraceHas("[ERROR] No targets."));
}

// End of input never loops: a yes/no prompt takes it as no.
TEST_F(ProgramTest, EndOfInputIsTakenAsNo)
{
    struct Case
    {
        std::vector<std::string> answers;
        int status;
    };
    std::vector<Case> const cases = {
        {{}, 1},                     // at the EULA
        {{"yes"}, 1},                // at the identity prompt
        {{"yes", "yes"}, 2},         // at the consent: no connection, the run goes on
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        run.StartWithMetaFile({});
        for (std::string const& answer : c.answers)
            run.Answer(answer);
        run.Expect(CollectorProgram::YesNo);
        run.Type("\x04");
        if (c.status == 2) {
            // The run goes on to the menu, which the end of input ends too.
            run.ExpectMenu();
            run.TypeEndOfInputAtAKey();
        }
        EXPECT_EQ(run.Status(), c.status);
        EXPECT_TRUE(run.TraceHas("[INFO ] End of input; taking it as no."));
        EXPECT_EQ(Count(run.Screen(), Unexpected), 0);
    }

    // Standard input that is empty from the start ends at the EULA.
    program.WriteMetaFile(CollectorProgram::ValidTag());
    CommandResult result = RunCommand(program.CommandInDirectory("--metafile=meta.xml"));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(Count(result.output, Eula), 1) << result.output;
    EXPECT_TRUE(program.TraceHas("[INFO ] End of input; taking it as no."));
}

TEST_F(ProgramTest, TheSpecialModesAskForTheEulaAndIdentityOnlyAndIgnoreTheConfiguration)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int prompts;
        // Typed at the mode's first prompt, if any.
        std::string typed;
        std::string shown;
        int status;
    };
    std::vector<Case> const cases = {
        {{"--tarvo=no-such-folder"}, 2, "", "The directory no-such-folder does not exist.\n", 2},
        {{"--arvel", "--kelm=x"}, 2, "", "The directory x does not exist.\n", 2},
        {{"--zelvan=", "--strelvo"}, 2, "\n", "Address:\nCancelling.\n", 0},
        {{"-a", "--ostrand=a.sql.gz"}, 0, "", "File does not exist: a.sql.gz\n", 2},
    };
    for (Case const& c : cases) {
        CollectorProgram run;
        WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"), Configuration);
        run.StartWithMetaFile(c.arguments);
        for (int i = 0; i < c.prompts; ++i)
            run.Answer("yes");
        if (!c.typed.empty()) {
            run.Expect("Address:");
            run.Type(c.typed);
        }
        EXPECT_EQ(run.Status(), c.status);
        EXPECT_NE(run.Screen().find(c.shown), std::string::npos) << run.Screen();
        EXPECT_EQ(Count(run.Screen(), "(yes/no)"), c.prompts);
        EXPECT_FALSE(run.TraceHas("Initializing web service"));
    }
}

// Echo or line mode switched off when the run ends (a password or key prompt) is switched back.
void SwitchEchoAndLineModeOff(int terminal)
{
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    settings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &settings), 0);
}

void ExpectEchoAndLineMode(int terminal)
{
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
}

TEST_F(ProgramTest, CtrlCAtAPromptEndsTheRunAtOnce)
{
    program.StartWithMetaFile({});
    program.Expect(CollectorProgram::YesNo);
    program.Type("\x03");
    EXPECT_EQ(program.Status(), 1);
    EXPECT_TRUE(program.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting."));
    // The terminal's "^C" ends its line: the shell's prompt does not follow it.
    EXPECT_NE(program.Screen().find("(yes/no):^C\n"), std::string::npos) << program.Screen();
    EXPECT_FALSE(program.TraceHas("Shutting down."));

    // Ctrl-C sent by signal, `kill` (SIGTERM) and Ctrl-\ (SIGQUIT), which end the run as Ctrl-C does.
    for (int const signal : {SIGINT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        CollectorProgram silent;
        silent.StartWithMetaFile({});
        silent.Expect(CollectorProgram::YesNo);
        SwitchEchoAndLineModeOff(silent.Process().MasterFd());
        silent.Signal(signal);
        EXPECT_EQ(silent.Status(), 1);
        ExpectEchoAndLineMode(silent.Process().MasterFd());
        EXPECT_TRUE(silent.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting."));
        EXPECT_EQ(silent.TraceHas("[INFO ] SIGTERM received: handled as Ctrl-C."), signal == SIGTERM);
        EXPECT_EQ(silent.TraceHas("[INFO ] SIGQUIT received: handled as Ctrl-C."), signal == SIGQUIT);
        EXPECT_TRUE(TemporaryFilesIn(silent.Directory().Path()).empty());
    }
}

// A stop signal while an unattended run's login still waits on its host - a start file that runs
// long (a sleep), ssh's connection that prints nothing (a ProxyCommand that never relays) - ends
// the run as at a prompt: the login is ended rather than waited for (the close finishes, none is
// left behind), nothing said after the signal names a cause the stop made, a close that takes a
// while names the host by its configured name, and nothing stays on the host or here.
TEST_F(ProgramTest, AStopSignalDuringALoginEndsTheRunAtOnce)
{
    SshServer& server = SshServer::Shared();
    struct Case
    {
        char const* name;
        int signal;
        bool silentConnection;
    } const cases[] = {
        {"SIGTERM during a slow start file", SIGTERM, false},
        {"SIGQUIT during a login that prints nothing", SIGQUIT, true},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience)) << server.SessionCount();
        TemporaryDirectory home("stop-login");
        ::chmod(home.Path().c_str(), 0755);
        // The sleep's length is this test's mark: its process tells the login under way.
        std::string const seconds = "7" + std::to_string(::getpid());
        std::string const sleeper = std::string("sleep") + '\0' + seconds;
        WriteWholeFile(home.File(".bashrc"), "sleep " + seconds + "\n", 0644);
        SshClientOptions options;
        options.remoteCommand = {ShellCommandLine({"env", "HOME=" + home.Path(), "/bin/bash", "-i"})};
        if (row.silentConnection)
            options.extraOptions = {"-o", "ProxyCommand=sleep " + seconds};
        CollectorProgram run;
        run.WriteMetaFile(CollectorProgram::ValidTag());
        WriteWholeFile(run.Directory().File("Brenvale_Configuration.xml"),
                       "<ostiv version=\"1.1\"><Session><DurationHours>0</DurationHours><DurationDays>0</DurationDays>"
                       "</Session><Target Type=\"linux\"><Address>lnxs</Address><CommandLine>" +
                           server.SshCommandText(options) + "</CommandLine></Target></ostiv>",
                       0600);
        run.Start({"--metafile=meta.xml", "-a", "-n"});
        ASSERT_TRUE(Eventually([&] { return !ProcessesWhoseCommandHolds(sleeper).empty(); }, CollectorProgram::Patience))
            << run.Screen();
        size_t const before = run.Screen().size();
        run.Signal(row.signal);
        EXPECT_EQ(run.Status(CollectorProgram::Patience), 1);
        EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting.")) << run.TraceTail();
        // The close ended the login instead of waiting out its bound.
        EXPECT_FALSE(run.TraceHas("A target was still closing when the collector ended.")) << run.TraceTail();
        std::string const after = run.Screen().substr(before);
        for (char const* cause : {"does not answer", "answered nothing", "Hit CTRL-C", "ended before", "ended with status",
                                  "could not", "failed"})
            EXPECT_EQ(after.find(cause), std::string::npos) << cause << " in:\n" << after;
        size_t const closing = after.find("Still closing the connections to: ");
        if (closing != std::string::npos) {
            EXPECT_EQ(after.substr(closing, after.find('\n', closing) - closing), "Still closing the connections to: lnxs");
        }
        EXPECT_TRUE(Eventually([&] { return ProcessesWhoseCommandHolds(sleeper).empty(); }, CollectorProgram::Patience))
            << DescribeProcesses(ProcessesWhoseCommandHolds(sleeper));
        EXPECT_TRUE(server.WaitUntilIdle(CollectorProgram::Patience)) << server.SessionCount();
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
            << ::testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
    }
}

// A hang-up only leaves a trace line, a broken pipe nothing; the run goes on.
TEST_F(ProgramTest, HangUpAndBrokenPipeDoNotEndTheRun)
{
    program.StartWithMetaFile({});
    program.Expect(CollectorProgram::YesNo);
    program.Signal(SIGPIPE);
    program.Signal(SIGHUP);
    ASSERT_TRUE(program.WaitForTrace("[INFO ] OnSignalHup()"));
    program.Type("no\n");
    EXPECT_EQ(program.Status(), 1);
    EXPECT_EQ(Count(program.Trace(), "[INFO ] OnSignalHup()"), 1);

    // Output to a pipe nobody reads.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    pid_t pid = SpawnProcess(program.CommandInDirectory("--metafile=meta.xml"), -1, ends[1], -1);
    ::close(ends[1]);
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid, CollectorProgram::Patience, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A keeper lost while the program runs: the user is told once, on the terminal and in the trace,
// what a kill would then leave, and the dead keeper is reaped at once (no zombie is left).
TEST_F(ProgramTest, ALostKeeperIsReportedOnceAndReaped)
{
    program.StartWithMetaFile({});
    program.Expect(CollectorProgram::YesNo);
    pid_t keeper = 0;
    for (ProcessEntry const& process : LiveProcesses())
        if (process.parent == program.Process().Pid() && ProcessName(process.pid) == ExitKeeper::ProcessName)
            keeper = process.pid;
    ASSERT_GT(keeper, 0);
    ASSERT_EQ(::kill(keeper, SIGKILL), 0);
    // What start-up says when no keeper could be started, with the loss as its cause.
    std::string const told = "the clean-up process has ended: killed by signal 9. Should the collector be killed "
                             "(SIGKILL), its ssh logins and hidden temporary files would stay behind.";
    program.Expect("Warning: " + told + "\n");
    ASSERT_TRUE(program.WaitForTrace("[ERROR] The clean-up process has ended: killed by signal 9."));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(keeper))) << "the keeper was not reaped";
    program.Type("no\n");
    EXPECT_EQ(program.Status(), 1);
    EXPECT_EQ(Count(program.Screen(), told), 1) << program.Screen();
    EXPECT_EQ(Count(program.Trace(), "The clean-up process has ended"), 1) << program.TraceTail();
}

// A kill by the program's command line (kill -9 $(pgrep -f 'brenvale -a')) takes the program
// alone: the keeper's command line is its own name, so it lives on to clean up after it. pgrep -f
// looks for the pattern in the command line with its words joined by blanks; only the test's own
// processes are looked at.
TEST_F(ProgramTest, AKillByTheProgramsCommandLineLeavesItsKeeper)
{
    program.WriteMetaFile(CollectorProgram::ValidTag());
    std::vector<std::string> const arguments{"-a", "--nowebservice", "--config", "--metafile=meta.xml"};
    program.Start(arguments);
    ASSERT_TRUE(program.WaitForTrace("[INFO ] Reading the config file from STDIN."));
    pid_t const pid = program.Process().Pid();
    pid_t keeper = 0;
    for (ProcessEntry const& process : LiveProcesses())
        if (process.parent == pid && ProcessName(process.pid) == ExitKeeper::ProcessName)
            keeper = process.pid;
    ASSERT_GT(keeper, 0);
    EXPECT_EQ(CommandLine(keeper), std::string(ExitKeeper::ProcessName) + '\0');

    auto const found = [](std::string const& pattern) {
        std::vector<pid_t> matching;
        for (pid_t process : ProcessesBelow(::getpid())) {
            std::string line = CommandLine(process);
            while (!line.empty() && line.back() == '\0')
                line.pop_back();
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (line.find(pattern) != std::string::npos)
                matching.push_back(process);
        }
        return matching;
    };
    std::string whole = CollectorProgram::ProgramPath();
    for (std::string const& argument : arguments)
        whole += " " + argument;
    for (std::string const& pattern :
         {whole, std::string("brenvale -a"), std::string("--config"), std::string("--metafile=meta.xml")}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(found(pattern), std::vector<pid_t>{pid});
    }

    for (pid_t process : found("brenvale -a"))
        ::kill(process, SIGKILL);
    EXPECT_EQ(program.Status(), -1 - SIGKILL);
    // It saw the program end, and ended once it had cleaned up.
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(keeper)); },
                           CollectorProgram::Patience));
}

// The process then ends by the signal, as it would without the handler.
TEST_F(ProgramTest, ACrashIsReportedOnTheConsoleAndInTheTrace)
{
    program.StartWithMetaFile({});
    program.Expect(CollectorProgram::YesNo);
    SwitchEchoAndLineModeOff(program.Process().MasterFd());
    program.Signal(SIGSEGV);
    EXPECT_EQ(program.Status(), -1 - SIGSEGV);
    EXPECT_NE(program.Screen().find("The Brenvale collector application has unexpectedly crashed at address 0x"),
              std::string::npos)
        << program.Screen();
    EXPECT_NE(program.Screen().find(". If a trace file was created, submit this to Quendra for immediate assistance.\n"),
              std::string::npos);
    EXPECT_NE(program.Trace().find("[ERROR] Segfault at address 0x"), std::string::npos) << program.Trace();
    ExpectEchoAndLineMode(program.Process().MasterFd());
}

} // namespace
} // namespace Qorva::Test
