/*
 * Gives the device suites disks of a known size and turns a device into text or a record that a
 * test can compare. The same device, once filled in, can be written as an element, as JSON or as a
 * disk record. The element and the record are saved as artifacts and run through xmllint, whose
 * complaints fail the test without stopping it, so the caller still gets its result.
 */
#include "TargetFramework/DataObjects/DevicesTesting.h"

#include "Core/Json/Json.h"
#include "Support/SoapXmlDocuments.h"
#include "Support/XmlArtifacts.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"

namespace Qorva::Test {

Device& DeviceTest::Disk(TestTarget& target, Machine& machine, std::string const& name, uint64_t blocks, uint64_t free,
                         uint64_t used, char const* serial)
{
    Device& device = target.AddDevice(machine, name);
    device._blockSize = 512;
    device._blocks = blocks;
    device._blocksFree = free;
    device._blocksUsed = used;
    if (serial != nullptr)
        AssignSharedSerialNumber(device, LinuxDiskSerialNumber(String(serial)));
    return device;
}

std::string DeviceXml(Device& device, std::string const& artifact)
{
    StringCat text;
    device.WriteXmlTag(text);
    std::string const xml = Text(text);
    std::string const path = SaveXmlArtifact("devices-" + artifact + ".xml", xml);
    EXPECT_EQ(XmllintProblems({path}), "") << artifact;
    return xml;
}

std::string CompactJson(std::string const& text)
{
    std::string compact;
    // The flag tells text inside a string from text between tokens: { "a" : "b c" } becomes
    // {"a":"b c"}, with the blank in b c kept.
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (inString) {
            compact += c;
            // The character after a backslash is copied without being looked at, so an escaped
            // quote does not end the string; the length test covers a backslash at the very end.
            if (c == '\\' && i + 1 < text.size())
                compact += text[++i];
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            compact += c;
    }
    return compact;
}

std::string DeviceJson(Device& device, bool anonymous)
{
    std::unique_ptr<Json> json(device.GetJson(anonymous).Release());
    return CompactJson(Text(json->ToString()));
}

std::unique_ptr<Ostiv_DiskType_ostivdata> DiskRecordReadBack(Device& device, std::string const& artifact)
{
    Ostiv_DiskType_ostivdata record;
    device.FillDisk(NeverNull<Ostiv_DiskType_ostivdata>(&record));
    soapXmlOutDocument document;
    record.ToXml(NeverNull<soapXmlOutDocument>(&document), CanBeNull<IString>(), record.GetTagName(), false);
    std::string const text = Text(document.GetText());
    std::string const path = SaveXmlArtifact("devices-" + artifact + ".record.xml", text);
    EXPECT_EQ(XmllintProblems({path}), "") << artifact;
    ParsedXml parsed(text);
    return ReadAs<Ostiv_DiskType_ostivdata>(parsed);
}

std::string Attribute(std::string const& xml, std::string const& name)
{
    // The leading blank stops a search for id from matching inside uid.
    std::string const start = " " + name + "=\"";
    size_t const at = xml.find(start);
    if (at == std::string::npos)
        return "<absent>";
    size_t const from = at + start.size();
    return xml.substr(from, xml.find('"', from) - from);
}

} // namespace Qorva::Test
