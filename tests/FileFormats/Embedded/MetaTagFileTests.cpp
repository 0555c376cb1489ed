// The meta tag from a meta file: what a tag takes over, toggles and settings, the documents
// and certificates it refuses, a second load, and the private key kept out of the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/String.h"
#include "FileFormats/Embedded/EmbeddedMetaTag.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "Support/CapturingTrace.h"
#include "Support/MetaTagFixtures.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::MetaTagDocument;
using Qorva::Test::MetaTagKeys;

class MetaTagFileTest : public ::testing::Test
{
protected:
    // The state's own start-up lines are not the tests' business.
    void SetUp() override { _state.Trace().Clear(); }

    // Writing under the same name again replaces the earlier file, so a test that needs several
    // files at once has to name them.
    std::string Write(std::string const& xml, std::string const& name = "meta.xml")
    {
        std::string path = _dir.File(name);
        Qorva::Test::WriteWholeFile(path, xml);
        return path;
    }
    // A new tag loaded from the document written as a meta file.
    bool Load(OstivMetaTag& tag, std::string const& xml) { return tag.FromFileInit(String(Write(xml))); }

    // Returns a copy, so what a caller holds does not change when the trace is cleared or grows.
    std::vector<std::string> Texts() { return _state.Trace().Texts(); }
    // The messages of the error lines, in trace order and without the "[ERROR] " prefix, so that
    // tests can compare the complete list.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        for (std::string const& text : Texts())
            if (text.rfind("[ERROR] ", 0) == 0)
                errors.push_back(text.substr(8));
        return errors;
    }
    // The whole line has to match, including its level, as in "[INFO ] Loading meta tag from xml".
    bool Logged(std::string const& text)
    {
        // Texts() returns a new vector on each call, so begin and end must be taken from one kept
        // copy.
        std::vector<std::string> texts = Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Where the line stands in the trace; -1 when it is not there.
    int LineIndex(std::string const& text)
    {
        std::vector<std::string> texts = Texts();
        auto found = std::find(texts.begin(), texts.end(), text);
        // The first match counts when a line was logged more than once.
        return found == texts.end() ? -1 : static_cast<int>(found - texts.begin());
    }

    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"metafile"};
};

TEST_F(MetaTagFileTest, AValidFileIsTakenOverWhole)
{
    MetaTagDocument document = MetaTagDocument::Valid();
    // The ampersand has to be escaped in the XML and must come back from the tag as the single
    // character.
    document.userDisplayCompany = "Smith & Sons";
    document.webSeriviceUrl = "https://127.0.0.1:1/ws";
    document.appUrl = "https://127.0.0.1:1/app";
    document.collectorId = "col-42";
    document.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
    document.managedFirstName = "Bo";
    document.managedLastName = "Li";
    document.managedCompany = "Managed Ltd";
    document.managedEmail = "bo@example.invalid";
    // The length of 8 keeps the NUL and the four bytes behind it; without it the string would end
    // after "PNG". This shows that the logo is handled as bytes and not as text.
    document.logo = Qorva::Test::Base64Encode(std::string("PNG\0logo", 8));
    // The empty entry must be kept as an asset type of its own, so two are counted below.
    document.defaultAssetTypes = {"Server", ""};
    document.uploaderWebSeriviceUrl = "https://127.0.0.1:1/up";
    document.features = {{"Upload", "true"}, {"Beta", "false"}};
    document.settings = {{"ArchiveLimit", "512"}};

    OstivMetaTag tag;
    std::string path = Write(document.Xml());
    ASSERT_TRUE(tag.FromFileInit(String(path)));
    EXPECT_TRUE(tag._valid);
    // First and last name are not set above; they are the values that MetaTagDocument::Valid()
    // brings with it.
    EXPECT_EQ(Qorva::Test::Text(tag.UserDisplayFirstName), "Ann");
    EXPECT_EQ(Qorva::Test::Text(tag.UserDisplayLastName), "Lee");
    EXPECT_EQ(Qorva::Test::Text(tag.UserDisplayCompany), "Smith & Sons");
    EXPECT_EQ(Qorva::Test::Text(tag.WebSeriviceUrl), "https://127.0.0.1:1/ws");
    EXPECT_EQ(Qorva::Test::Text(tag.AppUrl), "https://127.0.0.1:1/app");
    EXPECT_EQ(Qorva::Test::Text(tag.UploaderWebSeriviceUrl), "https://127.0.0.1:1/up");
    EXPECT_EQ(Qorva::Test::Text(tag.CollectorId), "col-42");
    EXPECT_EQ(Qorva::Test::Text(tag.ManagedFirstName), "Bo");
    EXPECT_EQ(Qorva::Test::Text(tag.ManagedLastName), "Li");
    EXPECT_EQ(Qorva::Test::Text(tag.ManagedCompany), "Managed Ltd");
    EXPECT_EQ(Qorva::Test::Text(tag.ManagedEmail), "bo@example.invalid");
    EXPECT_NE(tag._publicKey._rsa, nullptr);
    EXPECT_TRUE(tag._clientCertificate._hasPublicCertificate);
    EXPECT_TRUE(tag._clientCertificate._hasPrivateKey);
    // An ASSERT, because the next line follows the pointer. The same holds for the count and the
    // setting checked before they are used further down.
    ASSERT_TRUE(tag._serverCertificateChain);
    EXPECT_EQ(tag._serverCertificateChain->GetCertificateCount(), 1);
    // Built from pointer and size, since the NUL inside the logo would cut a comparison of C
    // strings short.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(tag._logo._data), tag._logo._size), std::string("PNG\0logo", 8));
    ASSERT_EQ(tag._defaultAssetTypes.Count(), 2);
    EXPECT_EQ(Qorva::Test::Text(*tag._defaultAssetTypes[0]), "Server");
    EXPECT_EQ(Qorva::Test::Text(*tag._defaultAssetTypes[1]), "");
    EXPECT_TRUE(tag.IsFeatureEnabled(String("Upload")));
    EXPECT_FALSE(tag.IsFeatureEnabled(String("Beta")));
    ASSERT_NE(tag._settings.GetItem(String("ArchiveLimit")), nullptr);
    EXPECT_EQ(Qorva::Test::Text(*tag._settings.GetItem(String("ArchiveLimit"))), "512");

    // The lines of a load, in the order of its steps.
    std::vector<int> order = {
        LineIndex("[INFO ] Loading meta tag from external file: " + path),
        LineIndex("[INFO ] Meta-tag XML parsed."),
        LineIndex("[INFO ] Enabled Feature Toggles: [ \"Upload\"]"),
        LineIndex("[INFO ] Collector ID: col-42"),
        LineIndex("[INFO ] MetaTag Client Public certificate file loaded."),
        LineIndex("[INFO ] MetaTag Key file loaded."),
    };
    // A missing line has index -1 and fails the first check. The second check compares neighbours,
    // which is enough to fix the order of the whole list.
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << "line " << i << " missing";
        if (i > 0) {
            EXPECT_GT(order[i], order[i - 1]) << "line " << i << " out of order";
        }
    }
    // A load that succeeds must not log errors on the way, even for steps that did not stop it.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MetaTagFileTest, TogglesAreExactAndTheLaterEntryWins)
{
    using Features = std::vector<std::pair<std::string, std::string>>;
    // A list of pairs is used for the toggles because order and repeated names matter here; a map
    // would lose both. The expected line lists the enabled names by first appearance: x off, y on,
    // x on gives "x", "y". A disabled first toggle must not leave a comma in front of the next
    // one.
    struct Case
    {
        char const* what;
        Features features;
        std::vector<std::pair<char const*, bool>> expected;
        std::string line;
    } const cases[] = {
        {"none", {}, {{"Upload", false}}, "Enabled Feature Toggles: [ ]"},
        {"only the second of two enabled", {{"a", "false"}, {"b", "true"}}, {{"a", false}, {"b", true}},
         "Enabled Feature Toggles: [ \"b\"]"},
        {"names compare case-sensitively", {{"Upload", "true"}}, {{"Upload", true}, {"upload", false}, {"UPLOAD", false}},
         "Enabled Feature Toggles: [ \"Upload\"]"},
        {"a repeated toggle takes the later value, on", {{"x", "false"}, {"y", "true"}, {"x", "true"}},
         {{"x", true}, {"y", true}}, "Enabled Feature Toggles: [ \"x\", \"y\"]"},
        {"a repeated toggle takes the later value, off", {{"x", "true"}, {"x", "false"}}, {{"x", false}},
         "Enabled Feature Toggles: [ ]"},
        {"no enabled attribute is off", {{"x", ""}}, {{"x", false}}, "Enabled Feature Toggles: [ ]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace is shared by all cases, and several of them expect the same line, so an
        // earlier case's line could otherwise satisfy a later one.
        _state.Trace().Clear();
        MetaTagDocument document = MetaTagDocument::Valid();
        document.features = c.features;
        OstivMetaTag tag;
        ASSERT_TRUE(Load(tag, document.Xml()));
        for (auto const& [name, enabled] : c.expected)
            EXPECT_EQ(tag.IsFeatureEnabled(String(name)), enabled) << name;
        // The complete line is compared, so the blank after the bracket and the commas between the
        // names are fixed too.
        EXPECT_TRUE(Logged("[INFO ] " + c.line));
    }
}

TEST_F(MetaTagFileTest, ARepeatedSettingTakesTheLaterValue)
{
    MetaTagDocument document = MetaTagDocument::Valid();
    // The repeated name stands apart from its first entry, so the later value has to be found by
    // name and not by position.
    document.settings = {{"limit", "1"}, {"other", "x"}, {"limit", "2"}};
    OstivMetaTag tag;
    ASSERT_TRUE(Load(tag, document.Xml()));
    // Three entries with two names: "limit" is overwritten and not added again.
    EXPECT_EQ(tag._settings.Count(), 2);
    ASSERT_NE(tag._settings.GetItem(String("limit")), nullptr);
    EXPECT_EQ(Qorva::Test::Text(*tag._settings.GetItem(String("limit"))), "2");
    // Setting names are case-sensitive, and an unknown name gives a null pointer.
    EXPECT_EQ(tag._settings.GetItem(String("Limit")), nullptr);
}

TEST_F(MetaTagFileTest, AKeyThatIsMissingOrUnreadableLeavesAValidTagWithoutKey)
{
    // The key is optional: without a usable one the tag is still valid, and just _publicKey stays
    // empty. An absent key is passed over silently, while one that is present but unreadable
    // leaves an information line, not an error.
    struct Case
    {
        char const* what;
        std::string key;
        bool infoLine;
    } const cases[] = {
        {"no key", "", false},
        {"not Base64 of a key", "bm90IGEga2V5", true},
        {"a certificate instead of a key", Qorva::Test::TestCertificates::Shared().Ca().CertificateBase64(), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        MetaTagDocument document = MetaTagDocument::Valid();
        document.qorva2Key = c.key;
        OstivMetaTag tag;
        EXPECT_TRUE(Load(tag, document.Xml()));
        EXPECT_TRUE(tag._valid);
        EXPECT_EQ(tag._publicKey._rsa, nullptr);
        bool logged = false;
        // The line is matched by its beginning, so further text behind it does not matter. The
        // flag stays true once a line has matched.
        for (std::string const& text : Texts())
            logged = logged || text.rfind("[INFO ] Base64 string is not a RSA key in PEM format.", 0) == 0;
        EXPECT_EQ(logged, c.infoLine);
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(MetaTagFileTest, BadCertificatesFailTheLoadAndKeepWhatCameBefore)
{
    Qorva::Test::TestCertificates const& certificates = Qorva::Test::TestCertificates::Shared();
    char const* const clientLine = "Unable to parse client cert and key.  Meta tag invalid.";
    char const* const serverLine = "Unable to parse server certificate.  Meta tag invalid.";
    // Each case spoils one field of an otherwise valid document. chainMade tells how far the load
    // got: a client failure ends it before the server chain object exists, and a server failure
    // comes after that object was made but could not be filled.
    struct Case
    {
        char const* what;
        std::function<void(MetaTagDocument&)> spoil;
        char const* error;
        bool chainMade;
    } const cases[] = {
        {"client certificate not Base64 of PEM", [](auto& d) { d.clientCert = "Z2FyYmFnZQ=="; }, clientLine, false},
        {"no client certificate", [](auto& d) { d.clientCert = ""; }, clientLine, false},
        {"client key not Base64 of PEM", [](auto& d) { d.clientKey = "Z2FyYmFnZQ=="; }, clientLine, false},
        {"a certificate as the client key", [&](auto& d) { d.clientKey = certificates.Ca().CertificateBase64(); },
         clientLine, false},
        {"server certificate not Base64 of PEM", [](auto& d) { d.serverCert = "Z2FyYmFnZQ=="; }, serverLine, true},
        {"no server certificate", [](auto& d) { d.serverCert = ""; }, serverLine, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        MetaTagDocument document = MetaTagDocument::Valid();
        document.collectorId = "col-1";
        // Must run before Xml(), which writes out the fields as they are at that moment.
        c.spoil(document);
        OstivMetaTag tag;
        EXPECT_FALSE(Load(tag, document.Xml()));
        EXPECT_FALSE(tag._valid);
        // Comparing the whole list shows that the first failure ends the load; a client failure
        // followed by a server failure would give two lines.
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
        // The id is read before the certificates and is not rolled back, so a refused tag may hold
        // some of the document's values.
        EXPECT_EQ(Qorva::Test::Text(tag.CollectorId), "col-1");
        EXPECT_EQ(static_cast<bool>(tag._serverCertificateChain), c.chainMade);
    }
}

TEST_F(MetaTagFileTest, AFailedLaterLoadKeepsTheValidFlag)
{
    OstivMetaTag tag;
    ASSERT_TRUE(Load(tag, MetaTagDocument::Valid().Xml()));
    // The second document lacks its server certificate, so the load gets past the client
    // certificate before it fails.
    MetaTagDocument broken = MetaTagDocument::Valid();
    broken.serverCert = "";
    EXPECT_FALSE(Load(tag, broken.Xml()));
    // The flag still tells of the first load. After loading a tag again, only the return value
    // says whether the latest load worked.
    EXPECT_TRUE(tag._valid);
}

TEST_F(MetaTagFileTest, LoadingTheSameTagTwiceDoublesNothing)
{
    MetaTagDocument document = MetaTagDocument::Valid();
    document.collectorId = "col-9";
    document.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
    // The collections hold one or two entries so that appending would show: a second load that
    // added instead of replacing would count four asset types.
    document.defaultAssetTypes = {"Server", "Storage"};
    document.features = {{"a", "true"}, {"b", "false"}};
    document.settings = {{"s", "1"}};
    document.logo = Qorva::Test::Base64Encode("logo");
    std::string path = Write(document.Xml());

    OstivMetaTag tag;
    ASSERT_TRUE(tag.FromFileInit(String(path)));
    // The same object is used on purpose; a new tag would start empty and prove nothing about
    // leftovers.
    ASSERT_TRUE(tag.FromFileInit(String(path)));
    EXPECT_TRUE(tag._valid);
    EXPECT_EQ(Qorva::Test::Text(tag.CollectorId), "col-9");
    EXPECT_EQ(tag._defaultAssetTypes.Count(), 2);
    EXPECT_EQ(tag._featureToggles.Count(), 2);
    EXPECT_EQ(tag._settings.Count(), 1);
    // Four bytes are one "logo"; eight would mean that the second load had appended its bytes to
    // the first.
    EXPECT_EQ(tag._logo._size, 4);
    EXPECT_NE(tag._publicKey._rsa, nullptr);
    ASSERT_TRUE(tag._serverCertificateChain);
    // The chain must be made anew or emptied first, or the server certificate would be in it
    // twice.
    EXPECT_EQ(tag._serverCertificateChain->GetCertificateCount(), 1);
}

// The document holds the client's private key; no refusal may copy it into the trace.
TEST_F(MetaTagFileTest, RefusedDocumentsNeverReachTheTrace)
{
    // A text that occurs nowhere else in the document, so finding it in a trace line means that
    // document content was copied there.
    std::string const marker = "PRIVATEKEYMARKER";
    MetaTagDocument document = MetaTagDocument::Valid();
    document.clientKey = marker;
    std::string const valid = document.Xml();
    std::string wrongRoot = valid;
    // The lengths 14 and 15 are those of the start and end tag. Both have to be changed, or the
    // text would fail as broken XML and not for its root. If a tag were not found, replace would
    // throw.
    wrongRoot.replace(wrongRoot.find("<OstivMetaTag>"), 14, "<Wrong>");
    wrongRoot.replace(wrongRoot.find("</OstivMetaTag>"), 15, "</Wrong>");
    // The text is cut right behind the marker, so the parser fails with the key just before it,
    // where a message quoting the surroundings would show it.
    std::string broken = valid.substr(0, valid.find(marker) + marker.size()) + "<<<";
    struct Case
    {
        char const* what;
        std::string xml;
        std::string error;
    } const cases[] = {
        {"broken XML", broken, "XML parsing error of meta-tag: "},
        // The reader only ends at the root's end tag, so a text without root is a parsing error.
        {"no root element", "<?xml version=\"1.0\"?>\n<!-- " + marker + " -->\n", "XML parsing error of meta-tag: "},
        {"wrong root", wrongRoot, "Meta-tag XML was unexpected: Wrong"},
        {"root differs only in case", "<ostivmetatag><ClientKey>" + marker + "</ClientKey></ostivmetatag>",
         "Meta-tag XML was unexpected: ostivmetatag"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        OstivMetaTag tag;
        EXPECT_FALSE(Load(tag, c.xml));
        std::vector<std::string> errors = Errors();
        // Guards the call of back() below, which must not be made on an empty vector.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().rfind(c.error, 0), 0u) << errors.back();
        // All levels are searched, not just errors, since an information line could carry the
        // document as well.
        for (std::string const& text : Texts())
            EXPECT_EQ(text.find(marker), std::string::npos) << text;
    }
}

TEST_F(MetaTagFileTest, UnreadableFilesFailWithTheirLines)
{
    std::string const missing = _dir.File("missing.xml");
    // The files are written while this table is built, before the first case runs. They need names
    // of their own, or the later Write would replace the earlier file.
    struct Case
    {
        char const* what;
        std::string path;
        std::vector<std::string> errors; // the load's own lines, after the file layer's
    } const cases[] = {
        {"no such file", missing, {"Failed to open meta tag file: " + missing}},
        {"a directory, refused at the open", _dir.Path(), {"Failed to open meta tag file: " + _dir.Path()}},
        {"UTF-16 text", Write(std::string("\xFF\xFE<\0?\0", 6), "utf16.xml"),
         {"Failed to read meta tag file: " + _dir.File("utf16.xml")}},
        {"an empty file: nothing to parse, no line of its own", Write("", "empty.xml"), {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        OstivMetaTag tag;
        EXPECT_FALSE(tag.FromFileInit(String(c.path)));
        EXPECT_FALSE(tag._valid);
        std::vector<std::string> errors = Errors();
        // Lines of the file layer are dropped by looking for "meta tag file", which the load's own
        // lines contain. For the empty file the result must be an empty list, although the load
        // still fails.
        std::vector<std::string> own;
        for (std::string const& error : errors)
            if (error.find("meta tag file") != std::string::npos)
                own.push_back(error);
        EXPECT_EQ(own, c.errors);
    }
}

TEST_F(MetaTagFileTest, FactoriesThrowTheirTexts)
{
    // Makes sure that no embedded tag is there, whatever an earlier test in the same process
    // loaded.
    ReplaceEmbeddedMetaTag(Buffer(), Buffer());
    MetaTagDocument invalid = MetaTagDocument::Valid();
    invalid.clientCert = "";
    std::string const invalidPath = Write(invalid.Xml(), "invalid.xml");
    std::string const missingPath = _dir.File("missing.xml");
    struct Case
    {
        char const* what;
        // The call is wrapped in a function so that it runs inside the try block of the loop and
        // not while the table is built.
        std::function<void()> make;
        std::string message;
    } const cases[] = {
        {"no embedded tag", [] { OstivMetaTag::MakeFromEmbedded(); },
         "No Config Found. Please specify config file in the arguments - i.e. --metafile=FILE"},
        {"missing meta file", [&] { OstivMetaTag::MakeFromMetaFile(String(missingPath)); },
         "Config file " + missingPath + " was not found or is invalid."},
        {"invalid meta file", [&] { OstivMetaTag::MakeFromMetaFile(String(invalidPath)); },
         "Config file " + invalidPath +
             " is not a valid meta tag: its client certificate and key (ClientCert, ClientKey) cannot be read."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.make();
            // Reached when the factory returned normally. It records the failure without throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (RuntimeException const& e) {
            EXPECT_EQ(e.getExceptionType().std_str(), "Runtime Error");
            EXPECT_EQ(e.getMessage().std_str(), c.message);
        }
    }
    // The other side of the contract: a factory that does not throw returns a tag that is set and
    // valid, so its callers need not look at _valid.
    Shared<OstivMetaTag> tag = OstivMetaTag::MakeFromMetaFile(String(Write(MetaTagDocument::Valid().Xml())));
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->_valid);
}

// A meta file that is there but does not load says what failed, and for XML where, as an editor
// counts lines and columns; only a name that is not there is "not found". The name is the one
// given, whole, its control bytes escaped.
TEST_F(MetaTagFileTest, AMetaFileThatDoesNotLoadSaysWhatFailedAndWhere)
{
    std::string wrongRoot = MetaTagDocument::Valid().Xml();
    wrongRoot.replace(wrongRoot.find("<OstivMetaTag>"), 14, "<Wrong>");
    wrongRoot.replace(wrongRoot.find("</OstivMetaTag>"), 15, "</Wrong>");
    // This file has the part of the name "mm\nzz" that comes before the line feed. If the name
    // were cut there, this valid file would load and the expected exception would not come.
    Write(MetaTagDocument::Valid().Xml(), "mm");
    std::filesystem::create_directory(_dir.File("folder"));
    // 100 MB that take no room: the reader stops after 10 MiB of them.
    std::filesystem::resize_file(Write(MetaTagDocument::Valid().Xml(), "big.xml"), 100000000);
    // Columns count from 1. In "  <Client_Cert/>" the '<' is at 3 and the '_' at 10. The entity is
    // reported at its ';': the start tag takes 20 columns, A is 21, '&' is 22 and ';' is 27. In
    // "&#1O;" the letter O stands at 14 + 13 + 4 = 31. A text cut after "<ClientCert>abc", 15
    // characters, is reported at 16, one past its end.
    struct Case
    {
        char const* what;
        std::string name; // in the test's folder
        // False for names that must not exist and for the folder and big file, which were prepared
        // above and must not be overwritten.
        bool written;
        std::string xml;
        // Differs from name where control bytes are escaped: the line feed is shown as the four
        // characters \x0A, so the message stays on one line.
        std::string shownName;
        std::string failure;
    } const cases[] = {
        {"not there", "missing.xml", false, "", "missing.xml", "was not found or is invalid"},
        {"not there, with a line feed beside a file that is", "mm\nzz", false, "", "mm\\x0Azz",
         "was not found or is invalid"},
        {"a directory", "folder", false, "", "folder", "could not be opened: it is a directory, not a regular file"},
        {"empty", "empty.xml", true, "", "empty.xml", "is not a valid meta tag: it is empty"},
        {"a name XML does not allow", "name.xml", true, "<OstivMetaTag>\n  <Client_Cert/>\n</OstivMetaTag>",
         "name.xml", "is not valid XML: line 2, column 10: an unexpected '_'"},
        {"an entity XML does not know", "entity.xml", true,
         "<OstivMetaTag>\n<UserDisplayCompany>A&nbsp;B</UserDisplayCompany>", "entity.xml",
         "is not valid XML: line 2, column 27: an unknown entity reference"},
        {"a character reference that is not a number", "reference.xml", true,
         "<OstivMetaTag><CollectorId>&#1O;</CollectorId></OstivMetaTag>", "reference.xml",
         "is not valid XML: line 1, column 31: a character reference that is not a number"},
        {"cut short", "cut.xml", true, "<OstivMetaTag>\n<ClientCert>abc", "cut.xml",
         "is not valid XML: line 2, column 16: the text ends before its root element is closed"},
        {"another root element", "root.xml", true, wrongRoot, "root.xml",
         "is not a valid meta tag: its root element is Wrong, not OstivMetaTag"},
        // Each names the one cause that applies.
        {"UTF-16 text", "utf16.xml", true, std::string("\xFF\xFE<\0?\0", 6), "utf16.xml",
         "could not be read: it is UTF-16 text"},
        {"100 MB", "big.xml", false, "", "big.xml", "could not be read whole: it is more than 10 MiB"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.written)
            Write(c.xml, c.name);
        try {
            OstivMetaTag::MakeFromMetaFile(String(_dir.File(c.name)));
            ADD_FAILURE() << "no exception";
        } catch (RuntimeException const& e) {
            // The whole message is compared. The table holds the part between the path and the
            // full stop.
            EXPECT_EQ(e.getMessage().std_str(), "Config file " + _dir.File(c.shownName) + " " + c.failure + ".");
        }
    }
}

// A meta file in UTF-16 or UTF-32, either byte order, with its mark or without, is said to be
// text in that encoding, naming the file: never read as bytes that make some other fault (UTF-32's
// little-endian mark begins as UTF-16's does).
TEST_F(MetaTagFileTest, AMetaFileInAWideEncodingIsSaidToBeInIt)
{
    std::string const xml = MetaTagDocument::Valid().Xml();
    // Each character in `width` bytes, the ASCII byte first (little-endian) or last.
    auto encode = [&xml](size_t width, bool bigEndian, bool mark) {
        std::string bytes;
        // Adds one code unit of the chosen width, lowest byte first or last. For the mark 0xFEFF
        // in two bytes this gives FF FE in little-endian and FE FF in big-endian order; in four
        // bytes little-endian it is FF FE 00 00.
        auto put = [&bytes, width, bigEndian](unsigned code) {
            std::string unit(width, '\0');
            for (size_t i = 0; i < width; ++i)
                unit[bigEndian ? width - 1 - i : i] = static_cast<char>((code >> (8 * i)) & 0xFF);
            bytes += unit;
        };
        if (mark)
            put(0xFEFF);
        // The cast to unsigned char keeps a negative char from turning into a huge code. Each byte
        // becomes one character, which is right as long as the document is plain ASCII.
        for (char const character : xml)
            put(static_cast<unsigned char>(character));
        return bytes;
    };
    // Without a mark, the place of the zero bytes has to give the encoding away: '<' is 3C 00 or
    // 00 3C in UTF-16, and 3C with three zeros behind or before it in UTF-32.
    struct Case
    {
        char const* name;
        size_t width;
        bool bigEndian;
        bool mark;
        char const* said;
    } const cases[] = {
        {"UTF-16 little-endian with its mark", 2, false, true, "UTF-16"},
        {"UTF-16 little-endian without a mark", 2, false, false, "UTF-16"},
        {"UTF-16 big-endian with its mark", 2, true, true, "UTF-16"},
        {"UTF-16 big-endian without a mark", 2, true, false, "UTF-16"},
        {"UTF-32 little-endian with its mark", 4, false, true, "UTF-32"},
        {"UTF-32 little-endian without a mark", 4, false, false, "UTF-32"},
        {"UTF-32 big-endian with its mark", 4, true, true, "UTF-32"},
        {"UTF-32 big-endian without a mark", 4, true, false, "UTF-32"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten in each case, so the path in the message stays the same and
        // just the encoding differs.
        std::string const path = Write(encode(c.width, c.bigEndian, c.mark), "wide.xml");
        try {
            OstivMetaTag::MakeFromMetaFile(String(path));
            ADD_FAILURE() << "no exception";
        } catch (RuntimeException const& e) {
            EXPECT_EQ(e.getMessage().std_str(),
                      "Config file " + path + " could not be read: it is " + c.said + " text.");
        }
    }
}

// Character references in a meta file are the characters they name.
TEST_F(MetaTagFileTest, CharacterReferencesAreTheCharactersTheyName)
{
    // Decimal and hexadecimal references are both covered: &#66; is B and &#x41; is A. &#xE9; is
    // one character but two bytes in the tag, C3 A9, because the text is held as UTF-8.
    struct Case
    {
        char const* written;
        char const* read;
    } const cases[] = {
        {"Brenvale&#10;Test", "Brenvale\nTest"},
        {"&#x41;&#66;C", "ABC"},
        {"Caf&#xE9;", "Caf\xC3\xA9"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.written);
        // The reference is put into the finished XML. Set as a field of the document, its '&'
        // would be escaped and the reference would be read back as plain text.
        std::string xml = MetaTagDocument::Valid().Xml();
        std::string const company = "<UserDisplayCompany>Brenvale Test</UserDisplayCompany>";
        // Stops the test if the fixture's company name changes, since replace throws when it is
        // given the position npos.
        ASSERT_NE(xml.find(company), std::string::npos);
        xml.replace(xml.find(company), company.size(),
                    std::string("<UserDisplayCompany>") + c.written + "</UserDisplayCompany>");
        Shared<OstivMetaTag> tag = OstivMetaTag::MakeFromMetaFile(String(Write(xml)));
        EXPECT_TRUE(tag->_valid);
        EXPECT_EQ(Qorva::Test::Text(tag->UserDisplayCompany), c.read);
    }
}

TEST_F(MetaTagFileTest, MakeFromXmlReturnsTheTagLoadedOrNot)
{
    Shared<OstivMetaTag> loaded = OstivMetaTag::MakeFromXml(String(MetaTagDocument::Valid().Xml()));
    // Unlike MakeFromMetaFile, this factory does not throw for a document it refuses. It returns a
    // tag in both cases, so the caller has to look at _valid.
    Shared<OstivMetaTag> refused = OstivMetaTag::MakeFromXml(String("<Wrong/>"));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(loaded->_valid);
    EXPECT_FALSE(refused->_valid);
    EXPECT_TRUE(Logged("[INFO ] Loading meta tag from xml"));
}

TEST_F(MetaTagFileTest, TheStateLoadsTheMetafileSwitchesFileThroughTheRegisteredFactory)
{
    MetaTagDocument document = MetaTagDocument::Valid();
    document.collectorId = "from-switch";
    // Sets the field directly in place of a command line. The path and the factory have to be in
    // place before the first GetMetaTag, because the tag made then is the one handed out
    // afterwards.
    _state.State()->_metaFile = String(Write(document.Xml()));
    RegisterMetaTagFactory(*_state.State());
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->_valid);
    EXPECT_EQ(Qorva::Test::Text(tag->CollectorId), "from-switch");
    // The second call must return the same object, not an equal one loaded again from the file.
    EXPECT_EQ(StaticState::GetMetaTag().ptr(), tag.ptr());
}

} // namespace
} // namespace Qorva
