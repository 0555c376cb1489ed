/*
 * Writes machines in their XML forms, checks the documents and finds single values in them for the
 * data-object suites. MachineXml and ServerRecordReadBack both pass their text through
 * ExpectWellFormed, which saves it and runs xmllint over it. A complaint from xmllint is recorded
 * as a test failure without stopping the caller, whereas a document that cannot be saved throws.
 * The readers of custom values search by name, take the first match and return nothing when there
 * is none.
 */
#include "TargetFramework/DataObjects/DataObjectTesting.h"

#include "Support/SoapXmlDocuments.h"
#include "Support/TestFiles.h"
#include "Support/XmlArtifacts.h"

namespace Qorva::Test {

std::string InventoryFile(std::string const& name)
{
    return ReadWholeFile(std::string(QORVA_INVENTORY_FILES) + "/" + name);
}

void ExpectWellFormed(std::string const& name, std::string const& document)
{
    std::string const path = SaveXmlArtifact("inventory-" + name, document);
    EXPECT_EQ(XmllintProblems({path}), "") << name;
}

std::string MachineXml(Machine const& machine, bool includeInstalledApps, std::string const& artifact)
{
    StringCat text;
    machine.WriteXmlTag(text, includeInstalledApps);
    std::string const xml = Text(text);
    ExpectWellFormed(artifact + ".xml", xml);
    return xml;
}

std::unique_ptr<Ostiv_ServerType_ostivdata> ServerRecordReadBack(Machine const& machine, bool includeInstalledApps,
                                                                 std::string const& artifact)
{
    Ostiv_ServerType_ostivdata record;
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), includeInstalledApps);
    soapXmlOutDocument document;
    // The record is written under its own tag name.
    record.ToXml(NeverNull<soapXmlOutDocument>(&document), CanBeNull<IString>(), record.GetTagName(), false);
    std::string const text = Text(document.GetText());
    ExpectWellFormed(artifact + ".record.xml", text);
    ParsedXml parsed(text);
    return ReadAs<Ostiv_ServerType_ostivdata>(parsed);
}

std::optional<std::string> CustomElementValue(std::string const& xml, std::string const& name)
{
    std::string const start = "<custom name=\"" + name + "\" value=\"";
    size_t const at = xml.find(start);
    if (at == std::string::npos)
        return std::nullopt;
    size_t const from = at + start.size();
    // The next quote ends the value, because a quote inside it is written as &quot;.
    return xml.substr(from, xml.find('"', from) - from);
}

std::unique_ptr<Json> ParseJson(IString const& text)
{
    return std::unique_ptr<Json>(Json::Parse(text).Release());
}

Json const* Member(Json const& object, char const* name)
{
    return object._children.GetItem(StaticString(name));
}

std::optional<std::string> CustomItemValue(Json const& object, char const* array, std::string const& name)
{
    Json const* items = Member(object, array);
    if (items == nullptr)
        return std::nullopt;
    for (Json const* item : items->_items)
    {
        Json const* itemName = Member(*item, "name");
        if (itemName != nullptr && Text(itemName->_stringValue) == name)
            return Text(Member(*item, "value")->_stringValue);
    }
    return std::nullopt;
}

} // namespace Qorva::Test
