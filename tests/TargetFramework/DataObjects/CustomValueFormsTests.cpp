// Custom values in every form of every owner, in plain and anonymous mode, for each kind of
// anonymisation format; and the escaping of values and guest uids in the written documents.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/SoapXmlDocuments.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

// One value per owner, each under its own name so that the forms can be searched.
std::unique_ptr<Machine> MachineWithValues(char const* format)
{
    // The ampersand tells the forms apart: a raw form gives "a&b", an escaped one "a&amp;b".
    StaticString const value("a&b");
    auto machine = std::make_unique<Machine>(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
    machine->_CustomValues.Add(new CustomKeyValue("mv", value, format));
    auto* app = new App();
    app->_Name.Copy(StaticString("openssl"));
    app->_CustomValues.Add(new CustomKeyValue("av", value, format));
    machine->_InstalledApps.Add(app);
    auto* process = new RunningProcess();
    process->_Name.Copy(StaticString("postgres"));
    process->_CustomValues.Add(new CustomKeyValue("pv", value, format));
    machine->_RunningProcesses.Add(process);
    auto* guest = new GuestVm();
    guest->_Name.Copy(StaticString("vm1"));
    guest->_CustomValues.Add(new CustomKeyValue("gv", value, format));
    // The offline value has a name of its own, "go", so it cannot be mistaken for the guest's
    // ordinary value "gv".
    guest->_OfflineCustomValues.Add(new CustomKeyValue("go", value, format));
    machine->_GuestVms.Add(guest);
    // The interface is given the machine's address. Returning the unique_ptr moves only the
    // pointer, so that address stays valid for the caller.
    auto* nic = new NetworkInterface(NeverNull<Machine>(machine.get()), StaticString("eth0"), StaticString("eth0"), 0);
    nic->_CustomValues.Add(new CustomKeyValue("nv", value, format));
    machine->_NetworkInterfaces.Add(nic);
    return machine;
}

using Found = std::optional<std::string>;

// Gives nothing when no entry has the name, which keeps a value that was left out distinct from
// one that is present but empty.
Found RecordValue(List<Ostiv_KeyValueType_ostivdata> const& values, char const* name)
{
    for (Ostiv_KeyValueType_ostivdata const* value : values)
    {
        if (Text(value->name) == name)
            return Text(value->value);
    }
    return std::nullopt;
}

// The value of a process's member named after a custom value.
Found ProcessMember(Json const& machine, char const* name)
{
    // A process has no "custom" array in JSON; each value is a member of the process object
    // itself. Only the first process is read, so the machine must have at least one.
    Json const* member = Qorva::Test::Member(*Qorva::Test::Member(machine, "runningProcs")->_items[0], name);
    return member != nullptr ? Found(Text(member->_stringValue)) : std::nullopt;
}

// One row of the table: a way to write the machine and find one owner's value in it, with the
// outcome expected in plain mode and for three kinds of format in anonymous mode.
struct Form
{
    char const* name;
    // Writes the machine anew on each call, so calling it twice tests two separate writings.
    std::function<Found(Machine const&)> read;
    // What the form carries: "V" the value, "E" it escaped, "P" its pseudonym, "" empty, "-" left out.
    char const* plain;
    // Expected in anonymous mode when the format is null or empty.
    char const* anonymousNone;
    char const* anonymousSkip;
    char const* anonymousFormat;
};

// The flag asks for the installed applications as well; without them the value "av" could not be
// found in the text.
std::string MachineElement(Machine const& machine)
{
    StringCat text;
    machine.WriteXmlTag(text, true);
    return Text(text);
}

// Takes no anonymous argument: the record follows the flag in the shared state, which the test
// must set beforehand.
std::unique_ptr<Ostiv_ServerType_ostivdata> Record(Machine const& machine)
{
    auto record = std::make_unique<Ostiv_ServerType_ostivdata>();
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(record.get()), true);
    return record;
}

// Unlike the element and the record, JSON is told the mode by an argument. Release passes
// ownership to the unique_ptr.
std::unique_ptr<Json> MachineJson(Machine const& machine, bool anonymous)
{
    return std::unique_ptr<Json>(machine.GetJson(anonymous).Release());
}

// The JSON readers keep a reference to `anonymous`, not a copy. The caller's variable must outlive
// the returned rows, and a later change to it takes effect on the next read.
std::vector<Form> Forms(bool& anonymous)
{
    // A null owner means the machine object itself; otherwise the first item of the named array is
    // searched.
    auto inJson = [&anonymous](char const* owner, char const* array, char const* name) {
        return [&anonymous, owner, array, name](Machine const& m) -> Found {
            std::unique_ptr<Json> json = MachineJson(m, anonymous);
            Json const* object = owner == nullptr ? json.get() : Qorva::Test::Member(*json, owner)->_items[0];
            return Qorva::Test::CustomItemValue(*object, array, name);
        };
    };
    // `list` picks the owner's values inside the record and may return null when that owner was
    // not written. The pointer leads into the record, so the record is held in a local until
    // RecordValue has copied the text out.
    auto inRecord = [](std::function<List<Ostiv_KeyValueType_ostivdata> const*(Ostiv_ServerType_ostivdata&)> list,
                       char const* name) {
        return [list, name](Machine const& m) -> Found {
            std::unique_ptr<Ostiv_ServerType_ostivdata> record = Record(m);
            List<Ostiv_KeyValueType_ostivdata> const* values = list(*record);
            return values != nullptr ? RecordValue(*values, name) : std::nullopt;
        };
    };
    // The whole machine text is searched for the name, so this works only because every owner's
    // value is named differently.
    auto inElement = [](char const* name) {
        return [name](Machine const& m) { return Qorva::Test::CustomElementValue(MachineElement(m), name); };
    };
    // The four tokens stand in the order plain, no format, skip, {0,s}. For "machine record" they
    // are V, V, - and P: the raw value twice, then left out, then the pseudonym. The application
    // record has its value in plain mode only, and its reader allows for a record without
    // applications.
    return {
        {"machine element", inElement("mv"), "E", "E", "-", "-"},
        {"machine record", inRecord([](auto& r) { return &r.Custom; }, "mv"), "V", "V", "-", "P"},
        {"machine JSON", inJson(nullptr, "custom", "mv"), "V", "V", "-", "P"},
        {"application element", inElement("av"), "E", "E", "", "P"},
        {"application record",
         inRecord([](auto& r) { return r.App.Count() > 0 ? &r.App[0]->Custom : nullptr; }, "av"), "V", "-", "-",
         "-"},
        {"application JSON", inJson("installedApps", "custom", "av"), "E", "E", "E", "E"},
        {"process element", inElement("pv"), "E", "E", "", "P"},
        {"process record", inRecord([](auto& r) { return &r.Process[0]->Custom; }, "pv"), "V", "V", "", "P"},
        {"process JSON",
         [&anonymous](Machine const& m) { return ProcessMember(*MachineJson(m, anonymous), "pv"); }, "E", "E", "-",
         "P"},
        {"guest element", inElement("gv"), "E", "E", "-", "-"},
        {"guest record", inRecord([](auto& r) { return &r.Guest[0]->Custom; }, "gv"), "V", "V", "-", "P"},
        {"guest JSON", inJson("guestVMs", "custom", "gv"), "V", "V", "-", "P"},
        {"guest JSON offline values", inJson("guestVMs", "offlineCustom", "go"), "V", "V", "", "P"},
        {"interface element",
         [](Machine const& m) {
             // The interface is written on its own here, not as part of the machine's element.
             StringCat text;
             m._NetworkInterfaces[0]->WriteXmlTag(text);
             return Qorva::Test::CustomElementValue(Text(text), "nv");
         },
         "E", "E", "E", "E"},
        {"interface JSON", inJson("nics", "custom", "nv"), "V", "V", "-", "P"},
    };
}

// Turns a token into what a reader should return. An empty token reaches the last line and gives a
// present, empty text, which does not compare equal to the nullopt of "-".
Found Expected(char const* token)
{
    std::string const t = token;
    if (t == "-")
        return std::nullopt;
    if (t == "V")
        return "a&b";
    if (t == "E")
        return "a&amp;b";
    // The pseudonym is that of the escaped text "a&amp;b", even for records and JSON, which carry
    // the raw "a&b" in plain mode. Escaping after the digest instead of before it would change
    // every pseudonym.
    if (t == "P")
        return Text(AnonName().Set("{0,s}", StaticString("a&amp;b")));
    return t;
}

class CustomValueFormsTest : public Qorva::Test::DataObjectTest
{
};

// Runs every mode against every form, so a new form needs one row in Forms and a new mode one row
// here.
TEST_F(CustomValueFormsTest, EachFormKeepsLeavesOutOrAnonymisesAsItsOwnerSays)
{
    struct Mode
    {
        char const* what;
        bool anonymous;
        char const* format;
        // A pointer to a member of Form: it selects the column of expected tokens that applies to
        // this mode.
        char const* Form::*expected;
    };
    // All three plain rows use the same column, because a format must have no effect outside
    // anonymous mode. Null and the empty format share a column too.
    std::vector<Mode> const modes = {
        {"plain, no format", false, nullptr, &Form::plain},
        {"plain, skip", false, "skip", &Form::plain},
        {"plain, {0,s}", false, "{0,s}", &Form::plain},
        {"anonymous, no format", true, nullptr, &Form::anonymousNone},
        {"anonymous, empty format", true, "", &Form::anonymousNone},
        {"anonymous, skip", true, "skip", &Form::anonymousSkip},
        {"anonymous, {0,s}", true, "{0,s}", &Form::anonymousFormat},
    };
    // Must be declared before the forms, which refer to it, and be changed together with
    // SetAnonymous below: the JSON forms read this variable, the others the shared state.
    bool anonymous = false;
    std::vector<Form> const forms = Forms(anonymous);
    for (Mode const& mode : modes)
    {
        SetAnonymous(mode.anonymous);
        anonymous = mode.anonymous;
        // A new machine for each mode, since the format is fixed when a value is created and a
        // pseudonym kept from one mode must not reach the next.
        std::unique_ptr<Machine> machine = MachineWithValues(mode.format);
        for (Form const& form : forms)
        {
            // Twice: a kept pseudonym must not change what a second writing gives.
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(form.read(*machine), Expected(form.*mode.expected)) << mode.what << ": " << form.name;
        }
        // Modes with the same flag save under the same name. Each document is checked right after
        // it is saved, before the next one replaces it.
        Qorva::Test::ExpectWellFormed(std::string("custom-") + (mode.anonymous ? "anonymous" : "plain") + ".xml",
                               MachineElement(*machine));
    }
}

TEST_F(CustomValueFormsTest, SameValueGivesSamePseudonymEverywhere)
{
    SetAnonymous(true);
    // The two values differ in name only, so equal pseudonyms show that the name plays no part in
    // the digest.
    CustomKeyValue first("a", StaticString("rack 7 & 8"), "Datacenter: {0,s}");
    CustomKeyValue second("b", StaticString("rack 7 & 8"), "Datacenter: {0,s}");
    std::string const pseudonym = Text(first.GetValueForSerializing());
    EXPECT_EQ(pseudonym.rfind("Datacenter: ", 0), 0u);
    // Twelve characters of "Datacenter: " and the sixteen of the pseudonym, 28 in all.
    EXPECT_EQ(pseudonym.size(), 12u + 16u);
    // Both getters must agree in anonymous mode, although the text holds an ampersand that they
    // would treat differently in plain mode.
    EXPECT_EQ(std::string(first.GetValueForSerializingNoXmlEncoding()), pseudonym);
    EXPECT_EQ(Text(second.GetValueForSerializing()), pseudonym);
    std::unique_ptr<Ostiv_KeyValueType_ostivdata> record(second.ToApi().Release());
    EXPECT_EQ(Text(record->value), pseudonym);
}

TEST_F(CustomValueFormsTest, NumbersBecomeTextWithoutFormat)
{
    // Anonymous mode is on, yet the numbers stay readable: without a format nothing is replaced.
    SetAnonymous(true);
    CustomKeyValue small("n", int32_t(-42));
    // Beyond the range of 32 bits, so a conversion through a narrower type would show.
    CustomKeyValue large("n", int64_t(-9000000000LL));
    EXPECT_EQ(Text(small.GetValueForSerializing()), "-42");
    EXPECT_EQ(Text(large.GetValueForSerializing()), "-9000000000");
    EXPECT_FALSE(large.HasAnonymisationFormat());
}

TEST_F(CustomValueFormsTest, ServerRecordCarriesTheValueUnchangedThroughTheSoapWriter)
{
    // Holds the characters that XML escapes. If the record already carried escaped text, the
    // writer would escape it again and the reader would give back "a&amp;b" instead of "a&b".
    char const* const value = "a&b<\"c\">";
    // The format is null, so both modes must carry the value unchanged.
    for (bool anonymous : {false, true})
    {
        SetAnonymous(anonymous);
        Machine machine(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
        machine._CustomValues.Add(new CustomKeyValue("note", StaticString(value), nullptr));
        auto* process = new RunningProcess();
        process->_CustomValues.Add(new CustomKeyValue("note", StaticString(value), nullptr));
        machine._RunningProcesses.Add(process);
        std::unique_ptr<Ostiv_ServerType_ostivdata> record =
            Qorva::Test::ServerRecordReadBack(machine, true, anonymous ? "ampersand-anonymous" : "ampersand-plain");
        // ASSERT stops the test here if the list does not hold exactly one value, because the next
        // line indexes into it.
        ASSERT_EQ(record->Custom.Count(), 1);
        EXPECT_EQ(Text(record->Custom[0]->value), value);
        ASSERT_EQ(record->Process.Count(), 1);
        EXPECT_EQ(Text(record->Process[0]->Custom[0]->value), value);
    }
}

TEST_F(CustomValueFormsTest, EscapedOnceInTheElementAndUnescapedInJson)
{
    Machine machine(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
    machine._CustomValues.Add(new CustomKeyValue("note", StaticString("a&b<\"c\">"), nullptr));
    std::string const xml = Qorva::Test::MachineXml(machine, false, "ampersand-element");
    // CustomElementValue returns the text as written, entities included; the parsed attribute
    // below gives it with the entities resolved. Escaping twice would fail both checks.
    EXPECT_EQ(Qorva::Test::CustomElementValue(xml, "note"), "a&amp;b&lt;&quot;c&quot;&gt;");
    Qorva::Test::ParsedXml parsed(xml);
    EXPECT_EQ(Text(parsed.Root()->getElement(String("custom"))->GetAttribute(StaticString("value"))->_value),
              "a&b<\"c\">");
    std::unique_ptr<Json> json(machine.GetJson(false).Release());
    EXPECT_EQ(Qorva::Test::CustomItemValue(*json, "custom", "note"), "a&b<\"c\">");
}

// Compares the uid as it stands in the text with the uid that a parser reads from it.
TEST_F(CustomValueFormsTest, GuestUidIsCutThenEscapedInTheMachineElement)
{
    struct Case
    {
        std::string uid;
        std::string readBack;
        std::string written;
    };
    // The last uid has 65 characters. Cutting keeps 63 'u' and one '&', which is then written as
    // 68 characters. Cutting the escaped text to 64 would leave a lone '&' and the document would
    // not parse.
    std::vector<Case> const cases = {
        {"4c4c4544-0042-3510-8052-b4c04f4e4d32", "4c4c4544-0042-3510-8052-b4c04f4e4d32",
         "4c4c4544-0042-3510-8052-b4c04f4e4d32"},
        {" vm\"1<2&3 ", "vm\"1<2&3", "vm&quot;1&lt;2&amp;3"},
        // Cut to 64 before escaping: the entity of the last kept '&' is whole.
        {std::string(63, 'u') + "&&", std::string(63, 'u') + "&", std::string(63, 'u') + "&amp;"},
    };
    int n = 0;
    for (Case const& c : cases)
    {
        Machine machine(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
        auto* guest = new GuestVm();
        guest->_Uid = String(c.uid);
        machine._GuestVms.Add(guest);
        std::string const xml = Qorva::Test::MachineXml(machine, false, "guest-uid-" + std::to_string(++n));
        // The blank before "uid" keeps the search from matching the end of a longer attribute
        // name, and the closing quote shows that nothing follows the expected text.
        EXPECT_NE(xml.find(" uid=\"" + c.written + "\" "), std::string::npos) << xml;
        Qorva::Test::ParsedXml parsed(xml);
        EXPECT_EQ(Text(parsed.Root()->getElement(String("guest"))->GetAttribute(StaticString("uid"))->_value),
                  c.readBack);
    }
}

TEST_F(CustomValueFormsTest, ApplicationElementVersionAndServicePack)
{
    App app;
    app._Name.Copy(StaticString("bash"));
    app.SetVersion(StaticString("5.2"));
    StringCat withVersion;
    app.WriteToXml(withVersion);
    EXPECT_EQ(Text(withVersion), "<app name=\"bash\" version=\"5.2\"/>\n");

    // An empty version clears the presence flag, and with it the whole attribute disappears
    // instead of being written as version="".
    app.SetVersion(StaticString(""));
    EXPECT_FALSE(app._VersionPresent);
    StringCat withoutVersion;
    app.WriteToXml(withoutVersion);
    EXPECT_EQ(Text(withoutVersion), "<app name=\"bash\"/>\n");

    app._ServicePack.Copy(StaticString("SP1"));
    // The text was copied straight into the field, so the flag that goes with it is set by hand;
    // SetVersion does both for the version.
    app._ServicePackPresent = true;
    StringCat withServicePack;
    app.WriteToXml(withServicePack);
    EXPECT_EQ(Text(withServicePack), "<app name=\"bash\" servicePack=\"SP1\"/>\n");
}

TEST_F(CustomValueFormsTest, ApplicationRecordCutsItsTexts)
{
    App app;
    // The blank must go before the cut: 121 characters come in and 100 'n' remain. Cutting first
    // would leave the blank and only 99.
    app._Name.Copy(String(" " + std::string(120, 'n')));
    app.SetVersion(String(std::string(40, '1')));
    app._ServicePack.Copy(String(std::string(40, 's')));
    Ostiv_InstalledAppType_ostivdata record;
    app.FillRecord(NeverNull<Ostiv_InstalledAppType_ostivdata>(&record));
    EXPECT_EQ(Text(record.name), std::string(100, 'n'));
    // Version and service pack are both cut from 40 characters to 32.
    EXPECT_EQ(Text(record.version), std::string(32, '1'));
    EXPECT_EQ(Text(record.servicePack), std::string(32, 's'));
}

} // namespace
} // namespace Qorva
