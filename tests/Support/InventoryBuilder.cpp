#include "Support/InventoryBuilder.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Json/Json.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_DiscoveryCompleteType_ostivdata.h"

namespace Qorva::Test {

namespace {

// ---------------------------------------------------------------------------- reading members

enum class Kind
{
    Text,
    Integer,
    // An integer or a number with a fraction.
    Number,
    Bool,
    Array,
};

char const* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::Text: return "a string";
    case Kind::Integer: return "an integer";
    case Kind::Number: return "a number";
    case Kind::Bool: return "true or false";
    case Kind::Array: return "an array";
    }
    return "?";
}

bool Fits(Json const& node, Kind kind)
{
    switch (kind)
    {
    case Kind::Text: return node._type == Json::TypeString;
    case Kind::Integer: return node._type == Json::TypeInteger;
    case Kind::Number: return node._type == Json::TypeInteger || node._type == Json::TypeDouble;
    case Kind::Bool: return node._type == Json::TypeBool;
    case Kind::Array: return node._type == Json::TypeArray;
    }
    return false;
}

// One member a description may set: its name, its JSON kind and what it sets.
template <class T> struct Member
{
    char const* name;
    Kind kind;
    std::function<void(T& target, Json const& value, std::string const& path)> set;
};

void RequireObject(Json const& node, std::string const& path)
{
    if (node._type == Json::TypeObject)
        return;
    throw InventoryInputError(path.empty() ? "the description is not a JSON object"
                                           : "member " + path + " must be an object");
}

template <class T>
void ReadMembers(Json const& object, std::string const& path, T& target, std::vector<Member<T>> const& members)
{
    RequireObject(object, path);
    for (int i = 0; i < object._children.Count(); ++i)
    {
        Json const& child = *object._children[i];
        std::string const name = Text(child._name);
        std::string const where = path.empty() ? name : path + "." + name;
        auto found = std::find_if(members.begin(), members.end(),
                                  [&name](Member<T> const& member) { return name == member.name; });
        if (found == members.end())
            throw InventoryInputError("unknown member " + where);
        if (!Fits(child, found->kind))
            throw InventoryInputError("member " + where + " must be " + KindName(found->kind));
        found->set(target, child, where);
    }
}

template <class F> void ForEachObject(Json const& array, std::string const& path, F each)
{
    for (int i = 0; i < array._items.Count(); ++i)
    {
        std::string const where = path + "[" + std::to_string(i) + "]";
        RequireObject(*array._items[i], where);
        each(*array._items[i], where);
    }
}

double NumberOf(Json const& value)
{
    return value._type == Json::TypeInteger ? static_cast<double>(value._intValue) : value._doubleValue;
}

// Unsigned fields take the integer's bits, so a description can hold the negative counts a
// host sometimes reports and the clamps exist for.
template <class U> U Bits(Json const& value)
{
    return static_cast<U>(value._intValue);
}

// Members that fill a filtered text field, a number field or a flag of T.
template <class T> Member<T> TextField(char const* name, XmlAttributeValueString T::*field)
{
    return {name, Kind::Text, [field](T& t, Json const& v, std::string const&) { (t.*field).Copy(v._stringValue); }};
}
template <class T, class U> Member<T> IntegerField(char const* name, U T::*field)
{
    return {name, Kind::Integer, [field](T& t, Json const& v, std::string const&) { t.*field = Bits<U>(v); }};
}
template <class T> Member<T> NumberField(char const* name, double T::*field)
{
    return {name, Kind::Number, [field](T& t, Json const& v, std::string const&) { t.*field = NumberOf(v); }};
}
template <class T> Member<T> BoolField(char const* name, bool T::*field)
{
    return {name, Kind::Bool, [field](T& t, Json const& v, std::string const&) { t.*field = v._boolValue; }};
}

// ---------------------------------------------------------------------------- records

struct CustomValueInput
{
    String name;
    String value;
    String format;
};

void ReadCustomValues(Json const& array, std::string const& path, List<CustomKeyValue>& values)
{
    static std::vector<Member<CustomValueInput>> const members = {
        {"name", Kind::Text, [](CustomValueInput& c, Json const& v, std::string const&) { c.name = v._stringValue; }},
        {"value", Kind::Text,
         [](CustomValueInput& c, Json const& v, std::string const&) { c.value = v._stringValue; }},
        {"format", Kind::Text,
         [](CustomValueInput& c, Json const& v, std::string const&) { c.format = v._stringValue; }},
    };
    ForEachObject(array, path, [&values](Json const& item, std::string const& where) {
        CustomValueInput input;
        ReadMembers(item, where, input, members);
        values.Add(new CustomKeyValue(input.name.GetPtr(), input.value, input.format.GetPtr()));
    });
}

template <class T> Member<T> CustomField(char const* name, List<CustomKeyValue> T::*field)
{
    return {name, Kind::Array,
            [field](T& t, Json const& v, std::string const& path) { ReadCustomValues(v, path, t.*field); }};
}

std::vector<Member<Cpu>> const& CpuMembers()
{
    static std::vector<Member<Cpu>> const members = {
        TextField("description", &Cpu::_Description),
        IntegerField("cores", &Cpu::_Cores),
        NumberField("clockSpeed", &Cpu::_ClockGHz),
    };
    return members;
}

std::vector<Member<App>> const& AppMembers()
{
    static std::vector<Member<App>> const members = {
        TextField("name", &App::_Name),
        {"version", Kind::Text, [](App& a, Json const& v, std::string const&) { a.SetVersion(v._stringValue); }},
        CustomField("custom", &App::_CustomValues),
    };
    return members;
}

std::vector<Member<RunningProcess>> const& ProcessMembers()
{
    static std::vector<Member<RunningProcess>> const members = {
        TextField("name", &RunningProcess::_Name),
        IntegerField("cpuTime", &RunningProcess::_CpuTime),
        IntegerField("memory", &RunningProcess::_Memory),
        IntegerField("readBytes", &RunningProcess::_ReadBytes),
        IntegerField("writeBytes", &RunningProcess::_WriteBytes),
        IntegerField("pageFaults", &RunningProcess::_PageFaults),
        IntegerField("cpuPercentage", &RunningProcess::_CpuPercentage),
        IntegerField("id", &RunningProcess::_Id),
        CustomField("custom", &RunningProcess::_CustomValues),
    };
    return members;
}

std::vector<Member<GuestVm>> const& GuestMembers()
{
    static std::vector<Member<GuestVm>> const members = {
        TextField("name", &GuestVm::_Name),
        TextField("os", &GuestVm::_OperatingSystem),
        {"id", Kind::Text, [](GuestVm& g, Json const& v, std::string const&) { g._Uid = v._stringValue; }},
        IntegerField("vcpus", &GuestVm::_VCpus),
        IntegerField("memory", &GuestVm::_Memory),
        IntegerField("memoryUsed", &GuestVm::_MemoryUsed),
        IntegerField("diskSizeMB", &GuestVm::_DiskSizeMB),
        IntegerField("diskUsedMB", &GuestVm::_DiskUsedMB),
        BoolField("isRunning", &GuestVm::_Running),
        IntegerField("consumedUsedMemory", &GuestVm::_ConsumedMemory),
        IntegerField("guestDiskSizeMB", &GuestVm::_GuestDiskSizeMB),
        IntegerField("guestDiskUsedMB", &GuestVm::_GuestDiskUsedMB),
        TextField("vmwareTools", &GuestVm::_Tools),
        TextField("hostname", &GuestVm::_HostName),
        CustomField("custom", &GuestVm::_CustomValues),
        CustomField("offlineCustom", &GuestVm::_OfflineCustomValues),
    };
    return members;
}

// An interface is made with its machine, name and speed, so those are gathered first.
struct InterfaceInput
{
    String displayName;
    String internalName;
    uint64_t speed = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    DateTime lastTimestamp;
    List<CustomKeyValue> custom;
};

std::vector<Member<InterfaceInput>> const& InterfaceMembers()
{
    static std::vector<Member<InterfaceInput>> const members = {
        {"displayName", Kind::Text,
         [](InterfaceInput& n, Json const& v, std::string const&) { n.displayName = v._stringValue; }},
        {"internalName", Kind::Text,
         [](InterfaceInput& n, Json const& v, std::string const&) { n.internalName = v._stringValue; }},
        IntegerField("speed", &InterfaceInput::speed),
        IntegerField("bytesReceived", &InterfaceInput::bytesReceived),
        IntegerField("bytesSent", &InterfaceInput::bytesSent),
        {"lastTimestamp", Kind::Text,
         [](InterfaceInput& n, Json const& v, std::string const&) { n.lastTimestamp.SetFromXsdDateTime(v._stringValue); }},
        CustomField("custom", &InterfaceInput::custom),
    };
    return members;
}

// Adds one owned T per object of the array, filled by its members.
template <class T>
void ReadList(Json const& array, std::string const& path, List<T>& list, std::vector<Member<T>> const& members)
{
    ForEachObject(array, path, [&](Json const& item, std::string const& where) {
        T* record = new T();
        list.Add(record);
        ReadMembers(item, where, *record, members);
    });
}

// ---------------------------------------------------------------------------- machines

struct MachineInput
{
    Machine& machine;
    // Every process described; the ranking picks the ones the machine keeps.
    List<RunningProcess> processes;
};

template <class F> Member<MachineInput> MachineMember(char const* name, Kind kind, F set)
{
    return {name, kind, [set](MachineInput& m, Json const& v, std::string const& path) { set(m.machine, v, path); }};
}
Member<MachineInput> MachineText(char const* name, XmlAttributeValueString Machine::*field)
{
    return MachineMember(name, Kind::Text, [field](Machine& m, Json const& v, std::string const&) {
        (m.*field).Copy(v._stringValue);
    });
}
template <class U> Member<MachineInput> MachineInteger(char const* name, U Machine::*field)
{
    return MachineMember(name, Kind::Integer,
                         [field](Machine& m, Json const& v, std::string const&) { m.*field = Bits<U>(v); });
}
Member<MachineInput> MachineBool(char const* name, bool Machine::*field)
{
    return MachineMember(name, Kind::Bool,
                         [field](Machine& m, Json const& v, std::string const&) { m.*field = v._boolValue; });
}

void Ignore(Machine&, Json const&, std::string const&) {}

std::vector<Member<MachineInput>> const& MachineMembers()
{
    static std::vector<Member<MachineInput>> const members = {
        // Both are given to the machine when it is made.
        MachineMember("name", Kind::Text, Ignore),
        MachineMember("protocol", Kind::Text, Ignore),
        MachineMember("operatingSystem", Kind::Text,
                      [](Machine& m, Json const& v, std::string const&) { m.SetOperatingSystem(v._stringValue); }),
        MachineText("manufacturer", &Machine::_Manufacturer),
        MachineText("model", &Machine::_Model),
        MachineText("serviceTag", &Machine::_ServiceTag),
        MachineMember("domain", Kind::Text,
                      [](Machine& m, Json const& v, std::string const&) { m.SetDomain(v._stringValue); }),
        MachineText("clusterName", &Machine::_ClusterName),
        MachineInteger("connectionErrors", &Machine::_ConnectionErrors),
        MachineMember("physicalMemoryKB", Kind::Number,
                      [](Machine& m, Json const& v, std::string const&) { m._PhysicalMemoryKB = NumberOf(v); }),
        MachineInteger("records", &Machine::_Records),
        MachineInteger("macRecords", &Machine::_MachineRecords),
        MachineBool("noSupportSplitLatency", &Machine::_NoSplitLatency),
        MachineBool("noSupportQueueDepth", &Machine::_NoQueueDepth),
        MachineBool("noSupportSaturatedCores", &Machine::_NoSaturatedCores),
        MachineInteger("1GbInterfaces", &Machine::_Net1Gb),
        MachineInteger("10GbInterfaces", &Machine::_Net10Gb),
        MachineInteger("100MbInterfaces", &Machine::_Net100Mb),
        MachineBool("hostsVMs", &Machine::_HostsVMs),
        MachineInteger("hostedBy", &Machine::_HostedBy),
        MachineInteger("powerMilliwatts", &Machine::_PowerMilliwatts),
        MachineMember("cpus", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ReadList(v, path, m._Cpus, CpuMembers());
        }),
        MachineMember("custom", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ReadCustomValues(v, path, m._CustomValues);
        }),
        MachineMember("installedApps", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ReadList(v, path, m._InstalledApps, AppMembers());
        }),
        MachineMember("guestVMs", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ReadList(v, path, m._GuestVms, GuestMembers());
        }),
        {"runningProcs", Kind::Array,
         [](MachineInput& m, Json const& v, std::string const& path) {
             ReadList(v, path, m.processes, ProcessMembers());
         }},
        MachineMember("nics", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ForEachObject(v, path, [&m](Json const& item, std::string const& where) {
                InterfaceInput input;
                ReadMembers(item, where, input, InterfaceMembers());
                auto* nic = new NetworkInterface(NeverNull<Machine>(&m), input.displayName, input.internalName,
                                                 input.speed);
                m._NetworkInterfaces.Add(nic);
                nic->_LastBytesReceived = input.bytesReceived;
                nic->_LastBytesSent = input.bytesSent;
                nic->_LastSampleTime = input.lastTimestamp;
                nic->_CustomValues.Claim(input.custom);
            });
        }),
    };
    return members;
}

// The text member's value when it has that type; a wrong type is reported by the member pass.
String PresetText(Json const& object, char const* name)
{
    Json const* member = object._children.GetItem(StaticString(name));
    return member != nullptr && member->_type == Json::TypeString ? member->_stringValue : String();
}

// Hands the picked processes from the description's list to the machine, in ranking order.
void KeepTopProcesses(MachineInput& input)
{
    SimpleList<RunningProcess*> picked(20);
    RunningProcess::CalculateAndSort(input.processes, picked);
    for (int i = 0; i < picked.Count(); ++i)
    {
        for (int k = 0; k < input.processes.Count(); ++k)
        {
            if (input.processes[k] == picked[i])
            {
                // The slot gives its process up; the list deletes the rest.
                input.processes[k] = nullptr;
                input.machine._RunningProcesses.Add(picked[i]);
                break;
            }
        }
    }
}

void ReadMachine(Json const& object, std::string const& path, Inventory& inventory)
{
    RequireObject(object, path);
    Machine* machine = Machine::Allocate(PresetText(object, "protocol"), PresetText(object, "name")).Release();
    inventory.machines.Add(machine);
    MachineInput input{*machine, List<RunningProcess>()};
    ReadMembers(object, path, input, MachineMembers());
    KeepTopProcesses(input);
    machine->SetIsVirtualMachine();
}

} // namespace

std::unique_ptr<Inventory> BuildInventory(std::string const& json)
{
    static std::vector<Member<Inventory>> const members = {
        {"servers", Kind::Array,
         [](Inventory& inventory, Json const& v, std::string const& path) {
             ForEachObject(v, path, [&inventory](Json const& item, std::string const& where) {
                 ReadMachine(item, where, inventory);
             });
         }},
    };
    std::unique_ptr<Json> root(Json::Parse(String(json)).Release());
    auto inventory = std::make_unique<Inventory>();
    ReadMembers(*root, std::string(), *inventory, members);
    return inventory;
}

std::string WriteInventoryXml(Inventory const& inventory)
{
    StringCat text(65536);
    text.Append("<inventory>\n<machines>\n");
    for (Machine const* machine : inventory.machines)
        machine->WriteXmlTag(text, true);
    text.Append("</machines>\n<networkInterfaces>\n");
    for (Machine const* machine : inventory.machines)
    {
        for (NetworkInterface const* nic : machine->_NetworkInterfaces)
            nic->WriteXmlTag(text);
    }
    text.Append("</networkInterfaces>\n</inventory>\n");
    return Text(text);
}

std::string WriteServerRecords(Inventory const& inventory)
{
    Ostiv_DiscoveryCompleteType_ostivdata discovery;
    // A fixed time keeps the document the same in every run and time zone.
    discovery.timestamp.Set(DateTime::UnixEpochTicks, false);
    for (Machine const* machine : inventory.machines)
    {
        auto* server = new Ostiv_ServerType_ostivdata();
        discovery.Server.Add(server);
        machine->FillServer(NeverNull<Ostiv_ServerType_ostivdata>(server), true);
    }
    soapXmlOutDocument document;
    discovery.ToXml(NeverNull<soapXmlOutDocument>(&document), CanBeNull<IString>(), discovery.GetTagName(), false);
    return Text(document.GetText());
}

std::string WriteInventoryJson(Inventory const& inventory)
{
    bool const anonymous = IsAnonymousMode();
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    NeverNull<Json> servers = root->AddChildPropertyArray("servers");
    for (Machine const* machine : inventory.machines)
        servers->AddArrayItemObject(machine->GetJson(anonymous));
    return Text(root->ToString());
}

} // namespace Qorva::Test
