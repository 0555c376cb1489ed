/*
 * Turns a JSON description into machines, interfaces and disks by running each JSON object against
 * a table of members, where an entry pairs a name and a kind with a setter. BuildInventory parses
 * the text and sends the servers one by one through ReadMachine, which allocates a machine, fills
 * it from its table and then hands it the ranked processes. Objects whose constructors need values
 * up front are first gathered in plain input structs. Disk inputs of all machines collect in one
 * vector, which MakeDisks turns into devices only after the last server has been read.
 */
#include "Support/InventoryBuilder.h"

#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Json/Json.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "Support/DescriptionMembers.h"
#include "Support/SilentManager.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"

namespace Qorva::Test {

namespace {

using namespace Description;

// ---------------------------------------------------------------------------- records

struct CustomValueInput
{
    String name;
    String value;
    String format;
};

// Appends to the list, so entries already there stay. The three texts are gathered first because
// CustomKeyValue takes them all in its constructor; a member the object leaves out is passed on as
// a default String.
void ReadCustomValues(Json const& array, std::string const& path, List<CustomKeyValue>& values)
{
    // Built on the first call and shared by later ones, which works because the setters capture
    // nothing and get their object as an argument. The other static tables here rely on the same
    // rule.
    static std::vector<Member<CustomValueInput>> const members = {
        {"name", Kind::Text, [](CustomValueInput& c, Json const& v, std::string const&) { c.name = v._stringValue; }},
        {"value", Kind::Text,
         [](CustomValueInput& c, Json const& v, std::string const&) { c.value = v._stringValue; }},
        {"format", Kind::Text,
         [](CustomValueInput& c, Json const& v, std::string const&) { c.format = v._stringValue; }},
    };
    ForEachObject(array, path, [&values](Json const& item, std::string const& where) {
        // A fresh input for each item keeps a value from one entry from leaking into the next.
        // Nothing is allocated for the list until the item has been read without an error.
        CustomValueInput input;
        ReadMembers(item, where, input, members);
        values.Add(new CustomKeyValue(input.name.GetPtr(), input.value, input.format.GetPtr()));
    });
}

template <class T> Member<T> CustomField(char const* name, List<CustomKeyValue> T::*field)
{
    // The pointer to member is captured by value, so the entry can sit in a static table long
    // after this call and serve whichever T it is later given.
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
    // The version goes through SetVersion instead of straight into a field, so the setter's own
    // handling of the text applies here as well.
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
    // The numbers start at zero because a description may omit them; an interface without a speed
    // is then made with speed 0.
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
        // The record joins the list before its members are read. If ReadMembers throws on a bad
        // member, the list already owns the half-filled record and deletes it.
        list.Add(record);
        ReadMembers(item, where, *record, members);
    });
}

// ---------------------------------------------------------------------------- disks

// A disk is made with its target, machine and name once every machine exists.
struct DiskInput
{
    // Borrowed: the inventory's machine list owns the machine. It is set by the "disks" setter and
    // not by a JSON member, so DiskMembers has no entry for it.
    Machine* machine = nullptr;
    String name;
    uint64_t blockSize = 0;
    uint64_t blocks = 0;
    uint64_t blocksFree = 0;
    uint64_t blocksUsed = 0;
    String vendor;
    String hba;
    String wwn;
    String serial;
    // Tells an omitted serial from an empty one. With "serial": "" the flag is true and the empty
    // text is still assigned, while without the member the assignment is skipped.
    bool hasSerial = false;
    List<CustomKeyValue> custom;
};

Member<DiskInput> DiskText(char const* name, String DiskInput::*field)
{
    return {name, Kind::Text, [field](DiskInput& d, Json const& v, std::string const&) { d.*field = v._stringValue; }};
}

std::vector<Member<DiskInput>> const& DiskMembers()
{
    static std::vector<Member<DiskInput>> const members = {
        DiskText("name", &DiskInput::name),
        IntegerField("blockSize", &DiskInput::blockSize),
        IntegerField("blocks", &DiskInput::blocks),
        IntegerField("blocksFree", &DiskInput::blocksFree),
        IntegerField("blocksUsed", &DiskInput::blocksUsed),
        DiskText("vendor", &DiskInput::vendor),
        DiskText("hba", &DiskInput::hba),
        DiskText("wwn", &DiskInput::wwn),
        {"serial", Kind::Text,
         [](DiskInput& d, Json const& v, std::string const&) {
             d.serial = v._stringValue;
             d.hasSerial = true;
         }},
        CustomField("custom", &DiskInput::custom),
    };
    return members;
}

// The target of one described machine: its name, and the disks made for it.
class ProbeTarget : public Target
{
public:
    ProbeTarget(NeverNull<TargetManager> const& manager, IString const& name)
        : Target(0, manager, name, 120), _name(name)
    {
    }
    IString const& GetDisplayName() const override { return _name; }
    // Does nothing, since MakeDisks adds the devices directly and no login has to find them.
    void Authenticate(CanBeNull<Credentials> const&) override {}
    int DeviceCount() const override { return _devices.Count(); }
    // An index outside the list gives an empty result instead of an error. With two devices, 0 and
    // 1 return them, while -1 and 2 return nothing.
    CanBeNull<Device> GetDevice(int index) const override
    {
        return index >= 0 && index < _devices.Count() ? CanBeNull<Device>(_devices[index]) : CanBeNull<Device>();
    }
    // The new device belongs to this target, and the returned reference is good only while the
    // target lives. The device also refers to the machine, so the machine has to exist first.
    Device& AddDevice(Machine& machine, IString const& name)
    {
        auto* device = new Device(NeverNull<Target>(this), NeverNull<Machine>(&machine), name);
        _devices.Add(device);
        return *device;
    }

private:
    // GetDisplayName returns a reference to this member, so the name lasts exactly as long as the
    // target.
    String _name;
    List<Device> _devices;
};

void MakeDisks(std::vector<std::unique_ptr<DiskInput>>& inputs, Inventory& inventory)
{
    // Without disks the manager is never made and probeManager stays null, which the destructor's
    // reset accepts.
    if (inputs.empty())
        return;
    // Nothing reaches it: the probe targets never post.
    inventory.probeManager = std::make_unique<StopsWorkersFirst<SilentManager>>();
    // Machines are matched by address and not by name, so two machines described with the same
    // name still get a target each. The pointers here are borrowed and used only during this call.
    std::vector<std::pair<Machine*, ProbeTarget*>> targets;
    for (std::unique_ptr<DiskInput>& input : inputs)
    {
        auto found = std::find_if(targets.begin(), targets.end(),
                                  [&input](auto const& pair) { return pair.first == input->machine; });
        ProbeTarget* target = found != targets.end() ? found->second : nullptr;
        if (target == nullptr)
        {
            target = new ProbeTarget(NeverNull<TargetManager>(inventory.probeManager.get()),
                                     input->machine->GetInitialName());
            // From here the inventory owns the target; the pair added next only lets later disks
            // of the same machine find it.
            inventory.probeTargets.Add(target);
            targets.emplace_back(input->machine, target);
        }
        Device& disk = target->AddDevice(*input->machine, input->name);
        // The device is now in two lists: the target's, which owns it, and this one, which only
        // keeps the input order across machines.
        inventory.disks.Add(&disk);
        disk._blockSize = input->blockSize;
        disk._blocks = input->blocks;
        disk._blocksFree = input->blocksFree;
        disk._blocksUsed = input->blocksUsed;
        disk._Vendor.Copy(input->vendor);
        disk._Hba.Copy(input->hba);
        disk._Wwn.Copy(input->wwn);
        disk._CustomValues.Claim(input->custom);
        // Comes after the other fields, so the serial is assigned to a disk whose capacity and
        // identity texts are already filled in.
        if (input->hasSerial)
            AssignSharedSerialNumber(disk, LinuxDiskSerialNumber(input->serial));
    }
}

// ---------------------------------------------------------------------------- machines

struct MachineInput
{
    // A reference, so the setters write straight into the machine the inventory owns. The input
    // must not outlive it.
    Machine& machine;
    // Every process described; the ranking picks the ones the machine keeps.
    List<RunningProcess> processes;
    // The disks of every machine, made once all machines exist.
    std::vector<std::unique_ptr<DiskInput>>& disks;
};

// Wraps a setter that knows only the machine into one that takes the whole MachineInput. Entries
// that need the process list or the disk vector, "runningProcs" and "disks", are written against
// MachineInput directly.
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
// U is deduced from the field, so Bits converts the value to the field's own integer type and the
// table need not name it.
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

// Keeps a name in the table without setting anything. If the entry were dropped, ReadMembers would
// reject the name as an unknown member, and a value of the wrong type would no longer be reported.
void Ignore(Machine&, Json const&, std::string const&) {}

std::vector<Member<MachineInput>> const& MachineMembers()
{
    // The table is static, so it cannot capture one call's disk vector or process list; setters
    // that need them reach them through the MachineInput argument.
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
        {"disks", Kind::Array,
         [](MachineInput& m, Json const& v, std::string const& path) {
             ForEachObject(v, path, [&m](Json const& item, std::string const& where) {
                 auto input = std::make_unique<DiskInput>();
                 // The disk's JSON does not say which machine it belongs to, and by the time
                 // MakeDisks runs the nesting is gone, so the machine is noted here.
                 input->machine = &m.machine;
                 ReadMembers(item, where, *input, DiskMembers());
                 // Only a disk read without an error gets this far; after a throw the unique_ptr
                 // deletes the partial input.
                 m.disks.push_back(std::move(input));
             });
         }},
        MachineMember("nics", Kind::Array, [](Machine& m, Json const& v, std::string const& path) {
            ForEachObject(v, path, [&m](Json const& item, std::string const& where) {
                InterfaceInput input;
                ReadMembers(item, where, input, InterfaceMembers());
                // Name and speed are constructor arguments, so the interface is made after its
                // members have been read. The counters, sample time and custom values are then set
                // on the finished object.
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
    // Allocate needs protocol and name before there is a machine for the member pass to fill, so
    // they are looked up ahead of it. With "name": 7 this gives an empty String, and the pass then
    // reports the number, because the table lists the name as text.
    Json const* member = object._children.GetItem(StaticString(name));
    return member != nullptr && member->_type == Json::TypeString ? member->_stringValue : String();
}

// Hands the picked processes from the description's list to the machine, in ranking order.
void KeepTopProcesses(MachineInput& input)
{
    // Holds bare pointers to processes that input.processes still owns; the loop below moves the
    // ownership one process at a time.
    SimpleList<RunningProcess*> picked(20);
    RunningProcess::CalculateAndSort(input.processes, picked);
    for (int i = 0; i < picked.Count(); ++i)
    {
        // Finds the slot that owns the picked process. With processes A, B, C and picks C, A, the
        // first round empties slot 2 and adds C, the second empties slot 0 and adds A; B stays
        // behind and is deleted with the input.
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

void ReadMachine(Json const& object, std::string const& path, Inventory& inventory,
                 std::vector<std::unique_ptr<DiskInput>>& disks)
{
    // Comes first because PresetText looks into the object's children before ReadMembers gets to
    // run.
    RequireObject(object, path);
    Machine* machine = Machine::Allocate(PresetText(object, "protocol"), PresetText(object, "name")).Release();
    // Added before the member pass, so the inventory owns the machine even when a bad member
    // throws. Machines therefore stand in the order of the "servers" array.
    inventory.machines.Add(machine);
    MachineInput input{*machine, List<RunningProcess>(), disks};
    ReadMembers(object, path, input, MachineMembers());
    KeepTopProcesses(input);
    // Runs last, so the test sees the machine with the description's values in place.
    machine->SetIsVirtualMachine();
}

} // namespace

Inventory::Inventory() = default;

// The probe targets (and with them the disks) go before the manager and the machines.
Inventory::~Inventory()
{
    // These pointers are borrowed from the targets, so they are dropped before the devices are
    // deleted. The machines are still alive throughout, because the member list holding them is
    // destroyed only after this body ends.
    disks.Clear();
    probeTargets.Clear();
    probeManager.reset();
}

std::unique_ptr<Inventory> BuildInventory(std::string const& json)
{
    // Scratch space for this call: the inputs are spent once MakeDisks has built the devices. They
    // point at machines in the inventory, so they are of no use without it.
    std::vector<std::unique_ptr<DiskInput>> disks;
    // Not static like the other tables, because its setter captures this call's disk vector by
    // reference; a shared table would keep a dangling reference after the first call.
    std::vector<Member<Inventory>> const members = {
        {"servers", Kind::Array,
         [&disks](Inventory& inventory, Json const& v, std::string const& path) {
             ForEachObject(v, path, [&inventory, &disks](Json const& item, std::string const& where) {
                 ReadMachine(item, where, inventory, disks);
             });
         }},
    };
    std::unique_ptr<Json> root(Json::Parse(String(json)).Release());
    auto inventory = std::make_unique<Inventory>();
    ReadMembers(*root, std::string(), *inventory, members);
    // Has to follow the whole member pass: only then does the vector hold the disks of every
    // server.
    MakeDisks(disks, *inventory);
    return inventory;
}

} // namespace Qorva::Test
