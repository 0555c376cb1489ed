// Network interfaces: the name comparisons the back-ends match counter lines with, and the
// element and JSON object of one interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

TEST(NetworkInterfaceNameTest, CompareNameLooksOnlyAtAsciiLettersAndDigits)
{
    struct Case
    {
        std::string a;
        std::string b;
        bool equal;
    };
    // Case is folded and all but ASCII letters and digits dropped before comparing: Eth 0 and
    // eth-0 both become ETH0. What is left must match to the end, so eth0 and eth01 differ. The
    // literal in the first row with 0xE9 is split because a hex escape takes in the digits after
    // it, and \xe90 would not be one byte.
    std::vector<Case> const cases = {
        {"eth0", "Eth 0", true},
        {"eth0", "ETH0", true},
        {"eth0", "eth-0", true},
        {"eth0", "eth1", false},
        {"eth0", "eth01", false},
        {"eth01", "eth0", false},
        {"", "--", true},
        {"", "a", false},
        // A byte above 127 is no letter: it never matches a letter, and it is skipped like
        // punctuation (a C library test would call 0xE9 a letter in a Latin-1 locale).
        {"eth\xe9" "0", "eth0", true},
        {"\xc9th0", "eth0", false},
        {"eth\xc3\xa9", "ETH\xc3\x89", true},
        // 0xFF is skipped too, though a signed char reads it as -1, the end-of-file value.
        {"eth\xff", "eth", true},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(NetworkInterface::CompareName(String(c.a), String(c.b)), c.equal) << c.a << " / " << c.b;
        // Tried the other way round as well, since the result must not depend on the order.
        EXPECT_EQ(NetworkInterface::CompareName(String(c.b), String(c.a)), c.equal) << c.b << " / " << c.a;
    }
    // A default String has no letters or digits either, so it equals a lone dash.
    EXPECT_TRUE(NetworkInterface::CompareName(String(), StaticString("-")));
}

TEST(NetworkInterfaceNameTest, BeginsWithFoldsTheSameWay)
{
    struct Case
    {
        std::string text;
        std::string prefix;
        bool begins;
    };
    // The prefix may run out first, the text may not: bond0.100 folds to BOND0100 and begins with
    // it, but vlan ends before the 1 of VLAN-1. A prefix that folds to nothing begins any text,
    // even an empty one.
    std::vector<Case> const cases = {
        {"eth0:1", "ETH0", true},
        {"eth", "eth0", false},
        {"eth0", "", true},
        {"eth0", "--", true},
        {"", "", true},
        {"", "e", false},
        {"bond0.100", "bond0100", true},
        {"\xe5th0", "th", true},
        {"eth0", "eth0\xe9", true},
        {"vlan", "VLAN-1", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(NetworkInterface::BeginsWith(String(c.text), String(c.prefix)), c.begins) << c.text << " / " << c.prefix;
}

TEST(NetworkInterfaceNameTest, CharacterTestsKnowOnlyAscii)
{
    // The range covers a byte read as signed char, from -128, and as unsigned char, up to 255.
    for (int c = -128; c < 256; ++c)
    {
        bool const alphaNumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(NetworkInterface::IsAlphaNumeric(c), alphaNumeric) << c;
        // Lower and upper case lie 32 apart in ASCII: a is 97 and A is 65. All other values come
        // back unchanged.
        EXPECT_EQ(NetworkInterface::ToUpper(c), c >= 'a' && c <= 'z' ? c - 32 : c) << c;
    }
}

class NetworkInterfaceFormsTest : public Qorva::Test::DataObjectTest
{
protected:
    // The base class is constructed first, so the shared state that Allocate needs is there by
    // now. The machine takes id 1, and the interfaces go on from 2.
    NetworkInterfaceFormsTest()
        : _machine(Machine::Allocate(StaticString("linux"), StaticString("db01")).Release())
    {
    }

    // The interface is tied to the machine both ways: it is given the machine, and it is added to
    // the machine's list.
    NetworkInterface& AddInterface(std::string const& name)
    {
        auto* nic = new NetworkInterface(NeverNull<Machine>(_machine.get()), String(name), StaticString("eth0"),
                                         1000000000ULL);
        _machine->_NetworkInterfaces.Add(nic);
        return *nic;
    }

    std::string Xml(NetworkInterface const& nic, std::string const& artifact)
    {
        StringCat text;
        nic.WriteXmlTag(text);
        Qorva::Test::ExpectWellFormed(artifact, Text(text));
        return Text(text);
    }

    std::unique_ptr<Machine> _machine;
};

TEST_F(NetworkInterfaceFormsTest, ElementWithAndWithoutCustomValues)
{
    NetworkInterface& plain = AddInterface("eth0");
    // Without custom values the element closes itself; with them it gets child elements and an end
    // tag.
    EXPECT_EQ(Xml(plain, "nic-plain.xml"),
              "<networkInterface name=\"eth0\" id=\"2\" machine=\"1\" speed=\"1000000000\"/>\n");

    NetworkInterface& custom = AddInterface("  bond0 ");
    custom._CustomValues.Add(new CustomKeyValue("mac", StaticString("00:11"), nullptr));
    custom._CustomValues.Add(new CustomKeyValue("IP-Address-0", StaticString("10.0.0.5"), "skip"));
    custom._CustomValues.Add(new CustomKeyValue("note", StaticString("a&b"), "{0,s}"));
    // The blanks around bond0 are trimmed, and the formats play no part in clear mode: the value
    // marked skip is written too.
    std::string const expected = "<networkInterface name=\"bond0\" id=\"3\" machine=\"1\" speed=\"1000000000\">\n"
                                 "<custom name=\"mac\" value=\"00:11\"/>\n"
                                 "<custom name=\"IP-Address-0\" value=\"10.0.0.5\"/>\n"
                                 "<custom name=\"note\" value=\"a&amp;b\"/>\n"
                                 "</networkInterface>\n";
    EXPECT_EQ(Xml(custom, "nic-custom.xml"), expected);

    // Anonymous mode renames the interface and nothing else: its custom values stay in clear.
    SetAnonymous(true);
    // The expected text is the clear one with the five characters of bond0 replaced. The pseudonym
    // is made from the name with its blanks, as it was given.
    std::string anonymous = expected;
    anonymous.replace(anonymous.find("bond0"), 5, "NIC " + Text(AnonName().Set("{0,s}", StaticString("  bond0 "))));
    EXPECT_EQ(Xml(custom, "nic-custom-anonymous.xml"), anonymous);
}

TEST_F(NetworkInterfaceFormsTest, LongNamesAreCutInTheElementOnly)
{
    std::string const name(70, 'n');
    NetworkInterface& nic = AddInterface(name);
    // Matching up to id= proves that the name ends after exactly 64 letters.
    EXPECT_NE(Xml(nic, "nic-long.xml").find("name=\"" + std::string(64, 'n') + "\" id="), std::string::npos);
    std::unique_ptr<Json> json(nic.GetJson().Release());
    EXPECT_EQ(Text(Qorva::Test::Member(*json, "displayName")->_stringValue), name);
}

TEST_F(NetworkInterfaceFormsTest, JsonBeforeTheFirstPollAndAfterASample)
{
    NetworkInterface& nic = AddInterface("eth0");
    nic._CustomValues.Add(new CustomKeyValue("IP-Address-0", StaticString("10.0.0.5"), "skip"));
    {
        std::unique_ptr<Json> json(nic.GetJson().Release());
        EXPECT_EQ(Qorva::Test::Member(*json, "bytesReceived")->_intValue, 0);
        EXPECT_EQ(Qorva::Test::Member(*json, "bytesSent")->_intValue, 0);
        // Before a sample the time is that of a default DateTime. Its ticks are read after the
        // JSON was written, to show that writing did not set them.
        EXPECT_EQ(Text(Qorva::Test::Member(*json, "lastTimestamp")->_stringValue), Text(DateTime().ToString()));
        EXPECT_EQ(nic._LastSampleTime.GetTicks(), 0u);
    }
    // More than 32 bits can hold: cut to 32 bits it would read 705032704.
    nic._LastBytesReceived = 5000000000ULL;
    nic._LastBytesSent = 7;
    nic._LastSampleTime.SetFromXsdDateTime(StaticString("2024-05-01T10:00:00Z"));
    std::unique_ptr<Json> json(nic.GetJson().Release());
    EXPECT_EQ(Text(json->ToString()),
              "{ \"parentMachineName\" : \"db01\", \"displayName\" : \"eth0\", \"internalName\" : \"eth0\", "
              "\"speed\" : 1000000000, \"bytesReceived\" : 5000000000, \"bytesSent\" : 7, "
              "\"lastTimestamp\" : \"2024-05-01T10:00:00Z\", "
              "\"custom\" : [ { \"name\" : \"IP-Address-0\", \"value\" : \"10.0.0.5\" }\n ] }\n");

    SetAnonymous(true);
    std::unique_ptr<Json> anonymous(nic.GetJson().Release());
    EXPECT_EQ(Text(Qorva::Test::Member(*anonymous, "parentMachineName")->_stringValue),
              Text(AnonName().Set("Server {0,s}", StaticString("db01"))));
    EXPECT_EQ(Text(Qorva::Test::Member(*anonymous, "displayName")->_stringValue),
              Text(AnonName().Set("NIC {0,s}", StaticString("eth0"))));
    EXPECT_EQ(Text(Qorva::Test::Member(*anonymous, "internalName")->_stringValue), "eth0");
    // In the JSON object the value marked skip is gone, leaving an empty array, while the internal
    // name stays in clear.
    EXPECT_EQ(Qorva::Test::Member(*anonymous, "custom")->_items.Count(), 0);
}

TEST_F(NetworkInterfaceFormsTest, SampleCountStartsAtZeroAndStaysOutOfTheForms)
{
    NetworkInterface& nic = AddInterface("eth0");
    nic._CustomValues.Add(new CustomKeyValue("mac", StaticString("00:11"), nullptr));
    EXPECT_EQ(nic._Records, 0);
    StringCat before;
    nic.WriteXmlTag(before);
    std::unique_ptr<Json> jsonBefore(nic.GetJson().Release());
    std::string const textBefore = Text(jsonBefore->ToString());

    // The count changes between the two writings, and both forms must come out the same to the
    // letter.
    nic._Records += 3;
    StringCat after;
    nic.WriteXmlTag(after);
    std::unique_ptr<Json> jsonAfter(nic.GetJson().Release());
    EXPECT_EQ(Text(after), Text(before));
    EXPECT_EQ(Text(jsonAfter->ToString()), textBefore);
}

TEST(NetworkInterfaceNoStateTest, MakingOneWithoutSharedStateFailsNamingIt)
{
    // A machine with a given id needs no shared state, so the failure comes from the interface,
    // which has no id passed in and must draw one.
    Machine machine(1, StaticString("linux"), StaticString("db01"));
    try
    {
        NetworkInterface nic(NeverNull<Machine>(&machine), StaticString("eth0"), StaticString("eth0"), 0);
        FAIL() << "made without a shared state";
    }
    catch (NullPtrException const& e)
    {
        EXPECT_EQ(e.getMessage().std_str(), "staticState");
    }
}

} // namespace
} // namespace Qorva
