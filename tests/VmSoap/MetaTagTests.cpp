// The meta-tag document: what an empty one holds, a full one written and read back, and how
// children out of their order end the reading.
#include <gtest/gtest.h>

#include <string>

#include "Support/SoapXmlDocuments.h"
#include "VmSoap/Ostiv_OstivMetaTag_ostivmeta.h"
#include "VmSoap/SoapXmlOstiv.h"
#include "VmSoap/soapXml_Ostiv_Any.h"

namespace Qorva {
namespace {

// A meta tag is written empty and filled, and read from correct and from shuffled text. Fill
// supplies the complete document, which is read back through the factory that picks a type from
// the root element; the other reading test names its type directly. Children are expected in one
// fixed order in which optional ones may be absent. Reading stops quietly at the first child that
// does not fit, so what came before it is kept and the rest stays at its initial value.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("soap");

using Test::ParsedXml;
using Test::ReadAs;
using Test::SaveAndLint;
using Test::Text;
using Test::WriteDocumentAs;
using Test::WriteDocument;

// Starts with a space so that it can be joined to the root's name, both in expected text and in
// hand-made input.
std::string MetaDefault()
{
    return " xmlns=\"" + Text(SoapXmlOstiv::ostivmeta.uri) + "\"";
}

// Gives values to the single texts and adds at least one entry to each list. Some hold an
// apostrophe or an ampersand, so the round trip covers escaping as well.
void Fill(Ostiv_OstivMetaTagType_ostivmeta& meta)
{
    meta.ServerCert = "U0VSVkVS";
    meta.ClientCert = "Q0xJRU5U";
    meta.ClientKey = "S0VZ";
    meta.UserDisplayFirstName = "Ann";
    meta.UserDisplayLastName = "O'Neil";
    meta.UserDisplayCompany = "Smith & Sons";
    meta.ChannelDisplayCompany = "Channel";
    meta.WebSeriviceUrl = "https://ws.example.invalid/svc";
    meta.AppUrl = "https://app.example.invalid/";
    meta.CollectorId = "c-1";
    meta.Qorva2Key = "UFVCTElD";
    meta.ManagedFirstName = "Bo";
    meta.ManagedLastName = "Li";
    meta.ManagedCompany = "M";
    meta.ManagedEmail = "bo@example.invalid";
    meta.Logo = "TE9HTw==";
    meta.DefaultAssetTypes.Add(new String("Server"));
    // An empty entry must be kept, as the test counts two asset types after reading.
    meta.DefaultAssetTypes.Add(new String(""));
    meta.UploaderWebSeriviceUrl = "https://up.example.invalid/";
    // One feature on and one off, in this order: Upload is entry 0 and Beta is entry 1.
    for (bool on : {true, false}) {
        auto* feature = new Ostiv_FeatureToggleType_ostivmeta();
        feature->name = on ? "Upload" : "Beta";
        feature->enabled = on;
        meta.Feature.Add(feature);
    }
    auto* setting = new Ostiv_MetaKeyValue_ostivmeta();
    setting->name = "region";
    setting->value = "eu";
    meta.Setting.Add(setting);
}

// Seven elements are written even when empty; the remaining texts and the lists leave no trace.
TEST(MetaTag, AnEmptyOneHoldsOnlyTheRequiredElements)
{
    Ostiv_OstivMetaTag_ostivmeta meta;
    EXPECT_EQ(WriteDocument(meta),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OstivMetaTag" + MetaDefault() +
                  " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                  " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                  "<ServerCert></ServerCert>\n<ClientCert></ClientCert>\n<ClientKey></ClientKey>\n"
                  "<UserDisplayFirstName></UserDisplayFirstName>\n<UserDisplayLastName></UserDisplayLastName>\n"
                  "<UserDisplayCompany></UserDisplayCompany>\n<Qorva2Key></Qorva2Key>\n</OstivMetaTag>\n");
}

TEST(MetaTag, AFullOneReadsBackEqualThroughTheFactory)
{
    Ostiv_OstivMetaTag_ostivmeta meta;
    Fill(meta);
    std::string const written = WriteDocument(meta);
    SaveAndLint("soap", "meta-tag.xml", written);
    EXPECT_NE(written.find("<DefaultAssetTypes>Server</DefaultAssetTypes>\n<DefaultAssetTypes></DefaultAssetTypes>\n"),
              std::string::npos);
    // The attribute is written for a disabled feature too and is not left out as a default.
    EXPECT_NE(written.find("<Feature name=\"Beta\" enabled=\"false\">"), std::string::npos);

    ParsedXml parsed(written);
    // Release gives up the factory's hold on the object, and the unique_ptr takes over deleting
    // it.
    std::unique_ptr<soapXmlElement> made(soapXml_Ostiv_Any::ParseAny(parsed.RootRef()).Release());
    // The cast gives null if the factory chose another type, so it checks the choice as well as
    // giving access to the members.
    auto* read = dynamic_cast<Ostiv_OstivMetaTag_ostivmeta*>(made.get());
    ASSERT_NE(read, nullptr);
    read->FromXml(parsed.RootRef());
    EXPECT_EQ(WriteDocument(*read), written);
    EXPECT_EQ(Text(read->UserDisplayCompany), "Smith & Sons");
    EXPECT_EQ(Text(read->UploaderWebSeriviceUrl), "https://up.example.invalid/");
    ASSERT_EQ(read->DefaultAssetTypes.Count(), 2);
    EXPECT_TRUE(read->DefaultAssetTypes[1]->empty());
    ASSERT_EQ(read->Feature.Count(), 2);
    EXPECT_TRUE(read->Feature[0]->enabled);
    EXPECT_FALSE(read->Feature[1]->enabled);
    EXPECT_EQ(Text(read->Setting[0]->value), "eu");
}

// The expected values show where each reading stopped: members read before that point are filled,
// later ones are empty or zero.
TEST(MetaTag, ChildrenOutOfOrderEndTheReading)
{
    struct Case
    {
        char const* what;
        char const* children;
        char const* collectorId;
        char const* key;
        int features;
        int settings;
    };
    // In the first case Setting may follow the key directly, but Feature belongs before Setting
    // and is lost. In the second, the repeated CollectorId stops the reading, so the key and the
    // feature after it are not seen. The third has none of the required elements and is still
    // read.
    Case const cases[] = {
        {"settings before features keep the settings only",
         "<Qorva2Key>K</Qorva2Key><Setting name=\"a\" value=\"1\"/><Feature name=\"f\"/>", "", "K", 0, 1},
        {"a second CollectorId ends the reading",
         "<CollectorId>one</CollectorId><CollectorId>two</CollectorId><Qorva2Key>K</Qorva2Key>"
         "<Feature name=\"f\"/>",
         "one", "", 0, 0},
        {"a feature without enabled is off", "<Feature name=\"f\"/><Setting name=\"a\" value=\"1\"/>", "", "", 1, 1},
    };
    for (Case const& c : cases) {
        ParsedXml parsed("<OstivMetaTag" + MetaDefault() + ">" + c.children + "</OstivMetaTag>");
        auto meta = ReadAs<Ostiv_OstivMetaTag_ostivmeta>(parsed);
        EXPECT_EQ(Text(meta->CollectorId), c.collectorId) << c.what;
        EXPECT_EQ(Text(meta->Qorva2Key), c.key) << c.what;
        EXPECT_EQ(meta->Feature.Count(), c.features) << c.what;
        EXPECT_EQ(meta->Setting.Count(), c.settings) << c.what;
        // Only the last case has a feature to visit; for the others the loop does nothing.
        for (auto* feature : meta->Feature)
            EXPECT_FALSE(feature->enabled) << c.what;
    }
}

} // namespace
} // namespace Qorva
