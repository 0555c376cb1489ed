/*
 * Fills a machine through small setters and turns it into an XML element, a JSON object or a
 * service record. Each form writes the machine's own fields and has the contained objects, such as
 * guests and processes, add their parts. The XML and the record look up the anonymous mode
 * themselves, while the JSON takes it from its caller. The forms keep their working texts in
 * locals, so they can run side by side once filling is over. The virtual-machine test reads the
 * model and manufacturer, so those must be set before it.
 */
#include "TargetFramework/DataObjects/Machine.h"

#include "Core/Framework/Checks.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_ServerType_ostivdata.h"

namespace Qorva {

// constinit has the compiler insist on constant initialisation, so these names are ready even for
// code that runs during the start-up of another source file. The slot takes the card number: card
// 2 gives "GPU-Vendor-2".
constinit StaticString const Machine::GPU_VENDOR_FORMAT("GPU-Vendor-{0,n}");
constinit StaticString const Machine::GPU_CARD_MODEL_FORMAT("GPU-Card-Model-{0,n}");
constinit StaticString const Machine::GPU_CARD_MEMORY_MB_FORMAT("GPU-Card-MemoryMB-{0,n}");
constinit StaticString const Machine::ORACLE_PROCESSES_COUNT("Oracle-Processes-Count");
constinit StaticString const Machine::HYPERVISOR_DATACENTER("datacenter");

namespace {

StaticString const TrueText("true");
StaticString const FalseText("false");

// Returns a reference to one of two file-wide constants, so the text stays valid for as long as
// the format arguments need it.
IString const& BoolText(bool value)
{
    return value ? TrueText : FalseText;
}

// Searched in this order, as plain substrings of the upper-cased text.
char const* const VirtualModels[] = {"VMWARE", "VIRTUAL", "HVM DOMU", "KVM"};
char const* const VirtualManufacturers[] = {"VMWARE", "XEN", "NUTANIX", "QEMU", "KVM"};

// The array comes in by reference, so its length is part of the type and a word added to either
// table is searched without a count to update. Only the text is folded, so the table words must be
// in capitals. "Virtual Machine" becomes "VIRTUAL MACHINE" and matches "VIRTUAL"; an empty text
// matches nothing.
template <size_t N> bool NamesAny(IString const& text, char const* const (&words)[N])
{
    String upper;
    upper.CopyToUpper(text);
    for (char const* word : words)
    {
        if (upper.Contains(word))
            return true;
    }
    return false;
}

String Cut(IString const& text, int length)
{
    return String().TrimAndTrunc(text, length);
}

} // namespace

// The id is taken while the constructor's arguments are evaluated, so if that throws, no machine
// has been constructed.
NeverNullTransfer<Machine> Machine::Allocate(IString const& protocol, IString const& name)
{
    return NeverNullTransfer<Machine>(new Machine(TakeNextId(), protocol, name));
}

// The name is kept twice: once as the display name, which can be replaced later, and once as the
// initial name, which no method here changes.
Machine::Machine(uint32_t id, IString const& protocol, IString const& name)
    : _MachineName(name), _Protocol(protocol), _id(id), _initialName(name)
{
}

Machine::Machine(uint32_t id, IString const& protocol, IString const& name, IString const& operatingSystem)
    : Machine(id, protocol, name)
{
    _OperatingSystem.Copy(operatingSystem);
}

// The flag is raised on every call, even when the new name equals the old one.
void Machine::ChangeMachineName(IString const& name)
{
    _MachineName.Copy(name);
    _relabelled = true;
}

void Machine::SetOperatingSystem(IString const& operatingSystem)
{
    _OperatingSystem.Copy(operatingSystem);
}

void Machine::SetProtocol(IString const& protocol)
{
    _Protocol.Copy(protocol);
}

void Machine::SetDomain(IString const& domain)
{
    _domain.Copy(domain);
}

// A separate flag records that a pool was given, because 0 is a value too: after a call with 0 the
// XML carries the attribute with 0, and without a call it has no such attribute.
void Machine::SetGuestMemoryReservePool(uint64_t reservePool)
{
    _guestMemoryReservePool = reservePool;
    _reservePoolPresent = true;
}

void Machine::SetYesIsVirtual()
{
    _virtual = true;
}

// Can set the mark but never clears it, so an earlier SetYesIsVirtual stands whatever the model
// says. A call made before the model and manufacturer are filled finds nothing, but a later one
// can still succeed.
void Machine::SetIsVirtualMachine()
{
    if (_virtual)
        return;
    _virtual = NamesAny(_Model, VirtualModels) || NamesAny(_Manufacturer, VirtualManufacturers);
}

// Looks at the machine's own two counters first and walks the interfaces only when both are 0. A
// single entry on one interface is enough.
bool Machine::HasRecords() const
{
    if (_Records != 0 || _MachineRecords != 0)
        return true;
    for (int i = 0; i < _NetworkInterfaces.Count(); ++i)
        if (_NetworkInterfaces[i]->_Records != 0)
            return true;
    return false;
}

void Machine::AppendStartTag(StringCat& text, bool anonymous) const
{
    // Each pseudonym gets its own object, so picking one cannot disturb another that is still in
    // use.
    AnonName name;
    AnonName domain;
    AnonName cluster;
    text.Append("<machine protocol=\"{0,s}\" name=\"{1,s}\" id=\"{2,u}\" os=\"{3,s}\" connErrors=\"{4,u}\" "
                "physMem=\"{5,finv,0,1}\"",
                FormatArgs(_Protocol, name.Pick(anonymous, AnonName::SERVER_FORMAT, _MachineName), _id,
                           _OperatingSystem, _ConnectionErrors, _PhysicalMemoryKB));
    text.Append(" domain=\"{0,s}\"", FormatArgs(domain.Pick(anonymous, AnonName::BARE_FORMAT, _domain)));
    text.Append(" hostedBy=\"{0,u}\"", FormatArgs(_HostedBy));
    text.Append(" nosupqueuedepth=\"{0,s}\" nosupsplitlatency=\"{1,s}\" virtual=\"{2,s}\" hostsVMs=\"{3,s}\" "
                "manufacturer=\"{4,s}\" model=\"{5,s}\" serviceTag=\"{6,s}\"",
                FormatArgs(BoolText(_NoQueueDepth), BoolText(_NoSplitLatency), BoolText(_virtual),
                           BoolText(_HostsVMs), _Manufacturer, _Model, _ServiceTag));
    text.Append(" net1Gb=\"{0,n}\" net10Gb=\"{1,n}\" net100Mb=\"{2,n}\"", FormatArgs(_Net1Gb, _Net10Gb, _Net100Mb));
    // The guest count is the length of the list that WriteXmlTag walks, so it equals the number of
    // guests asked to write themselves.
    text.Append(" nosupsatcore=\"{0,s}\" gvmcount=\"{1,n}\"",
                FormatArgs(BoolText(_NoSaturatedCores), _GuestVms.Count()));
    text.Append(" cluster=\"{0,s}\"",
                FormatArgs(Cut(cluster.Pick(anonymous, AnonName::CLUSTER_FORMAT, _ClusterName), 100)));
    // Both branches end the start tag with a plain '>', because WriteXmlTag appends the end tag in
    // every case, even for a machine without children.
    if (_reservePoolPresent)
        text.Append(" vmGuestMemoryReservePool=\"{0,u64}\">\n",
                    FormatArgs(static_cast<unsigned long long>(_guestMemoryReservePool)));
    else
        text.Append(">\n");
}

void Machine::WriteXmlTag(StringCat& text, bool includeInstalledApps) const
{
    // The checks come before the first append, so a missing text leaves the caller's buffer as it
    // was. They test the pointer only, not the length.
    QORVA_CHECK_PTR(_Protocol.GetPtr());
    QORVA_CHECK_PTR(_MachineName.GetPtr());
    QORVA_CHECK_PTR(_OperatingSystem.GetPtr());
    // Read once and passed on, so the start tag, the guests and the custom values agree on the
    // mode within one element.
    bool const anonymous = IsAnonymousMode();

    AppendStartTag(text, anonymous);
    // Writes one element per CPU package, where the JSON and the record describe the first package
    // and multiply.
    for (Cpu const* cpu : _Cpus)
    {
        text.Append("<cpu description=\"{0,s}\" cores=\"{1,u}\" clockSpeed=\"{2,finv,0,2}\"/>\n",
                    FormatArgs(String().Trim(cpu->_Description), cpu->_Cores, cpu->_ClockGHz));
    }
    if (includeInstalledApps)
    {
        for (App const* app : _InstalledApps)
            app->WriteToXml(text);
    }
    for (RunningProcess const* process : _RunningProcesses)
        process->WriteToXml(text);
    for (GuestVm const* guest : _GuestVms)
        guest->WriteToXml(text, anonymous);
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::Formatted, anonymous, true);
    text.Append("</machine>\n");
}

NeverNullTransfer<Json> Machine::GetJson(bool anonymous) const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    AnonName domain;
    AnonName cluster;
    object->AddChildPropertyString("name", _MachineName);
    object->AddChildPropertyString("operatingSystem", _OperatingSystem);
    object->AddChildPropertyString("protocol", _Protocol);
    object->AddChildPropertyString("manufacturer", _Manufacturer);
    object->AddChildPropertyString("model", _Model);
    object->AddChildPropertyString("serviceTag", _ServiceTag);
    object->AddChildPropertyString("domain", domain.Pick(anonymous, AnonName::BARE_FORMAT, _domain));
    object->AddChildPropertyString("clusterName", cluster.Pick(anonymous, AnonName::CLUSTER_FORMAT, _ClusterName));
    object->AddChildPropertyInt("index", _id);
    object->AddChildPropertyInt("connectionErrors", _ConnectionErrors);
    object->AddChildPropertyDouble("physicalMemoryKB", _PhysicalMemoryKB);
    object->AddChildPropertyInt("records", _Records);
    object->AddChildPropertyInt("macRecords", _MachineRecords);
    object->AddChildPropertyBool("noSupportSplitLatency", _NoSplitLatency);
    object->AddChildPropertyBool("noSupportQueueDepth", _NoQueueDepth);
    object->AddChildPropertyBool("noSupportSaturatedCores", _NoSaturatedCores);
    object->AddChildPropertyInt("1GbInterfaces", _Net1Gb);
    object->AddChildPropertyInt("10GbInterfaces", _Net10Gb);
    object->AddChildPropertyInt("100MbInterfaces", _Net100Mb);
    object->AddChildPropertyBool("hostsVMs", _HostsVMs);
    object->AddChildPropertyInt("hostedBy", _HostedBy);
    object->AddChildPropertyInt("powerMilliwatts", _PowerMilliwatts);
    // The first package stands for all of them: two packages whose first has 8 cores give 16 cores
    // and 2 sockets. Packages that differ from the first are counted as if they were like it.
    if (_Cpus.Count() > 0)
    {
        Cpu const& first = *_Cpus[0];
        object->AddChildPropertyString("description", first._Description);
        object->AddChildPropertyDouble("cpuGHz", first._ClockGHz);
        // The count is widened before the multiplication, so the product is formed in 64 bits.
        object->AddChildPropertyInt("cores", static_cast<int64_t>(_Cpus.Count()) * first._Cores);
        object->AddChildPropertyInt("sockets", _Cpus.Count());
    }
    else
    {
        // With no CPU known, one socket with one core is reported, which keeps a division per core
        // or per socket defined. The clock of 0 and the absent description show that nothing was
        // read.
        object->AddChildPropertyDouble("cpuGHz", 0.0);
        object->AddChildPropertyInt("cores", 1);
        object->AddChildPropertyInt("sockets", 1);
    }
    AddCustomArray(*object, "custom", _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
    // This array and the three below are added even when their lists are empty, so a reader finds
    // the keys in every machine object.
    NeverNull<Json> apps = object->AddChildPropertyArray("installedApps");
    for (App const* app : _InstalledApps)
        apps->AddArrayItemObject(app->GetJson());
    NeverNull<Json> guests = object->AddChildPropertyArray("guestVMs");
    // Guests get the caller's flag. The interfaces further down take none and look up the mode
    // themselves, so the two should agree when this is called.
    for (GuestVm const* guest : _GuestVms)
        guests->AddArrayItemObject(guest->GetJson(anonymous));
    NeverNull<Json> processes = object->AddChildPropertyArray("runningProcs");
    for (RunningProcess const* process : _RunningProcesses)
        processes->AddArrayItemObject(process->GetJson());
    NeverNull<Json> nics = object->AddChildPropertyArray("nics");
    for (NetworkInterface const* nic : _NetworkInterfaces)
        nics->AddArrayItemObject(nic->GetJson());
    return object;
}

// Copies the machine into a record the caller provides, adding to its lists without emptying them
// first. It therefore expects a fresh record; filling one twice would list the processes and
// guests twice.
void Machine::FillServer(NeverNull<Ostiv_ServerType_ostivdata> const& server, bool includeInstalledApps) const
{
    bool const anonymous = IsAnonymousMode();
    // One pseudonym object serves three names in turn. That works because each result is copied
    // into a String before the next Set. The cuts apply to the real texts only; a pseudonym goes
    // out at full length.
    AnonName pseudonym;
    server->name = anonymous ? String(pseudonym.Set(AnonName::SERVER_FORMAT, _MachineName)) : Cut(_MachineName, 100);
    server->domain = anonymous ? String(pseudonym.Set(AnonName::BARE_FORMAT, _domain)) : Cut(_domain, 256);
    server->cluster =
        anonymous ? String(pseudonym.Set(AnonName::CLUSTER_FORMAT, _ClusterName)) : Cut(_ClusterName, 100);
    server->id = static_cast<int>(_id);
    server->os = Cut(_OperatingSystem, 110);
    server->physMemKBs = _PhysicalMemoryKB;
    // Sent whether or not a pool was given, so a pool never set and a pool of 0 both arrive as 0,
    // unlike in the XML.
    server->vmGuestMemoryReservePool = static_cast<long long>(_guestMemoryReservePool);
    server->nosupqueuedepth = _NoQueueDepth;
    server->nosupsplitlatency = _NoSplitLatency;
    server->virtualServer = _virtual;
    server->hostsVMs = _HostsVMs;
    server->nosupsatcore = _NoSaturatedCores;
    server->net1Gb = _Net1Gb;
    server->net10Gb = _Net10Gb;
    server->net100Mb = _Net100Mb;
    server->gvmcount = _GuestVms.Count();
    server->model = Cut(_Model, 64);
    server->manufacturer = Cut(_Manufacturer, 64);
    server->serviceTag = Cut(_ServiceTag, 64);
    AddCustomRecords(server->Custom, _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
    // Uses the same rule as the JSON: the first package describes all, and its cores are
    // multiplied by the number of packages.
    if (_Cpus.Count() > 0)
    {
        Cpu const& first = *_Cpus[0];
        server->cpu = Cut(first._Description, 64);
        server->clockSpeedGHz = first._ClockGHz;
        server->cores = _Cpus.Count() * static_cast<int>(first._Cores);
        server->sockets = _Cpus.Count();
    }
    else
    {
        server->clockSpeedGHz = 0;
        server->cores = 1;
        server->sockets = 1;
    }
    // Anonymous mode drops the installed apps from the record altogether, even when the caller
    // asked for them.
    if (!anonymous && includeInstalledApps)
    {
        for (App const* app : _InstalledApps)
        {
            auto* record = new Ostiv_InstalledAppType_ostivdata();
            // The list receives the record before it is filled, so if filling throws, the record
            // can still be reached through the server. Processes and guests follow the same order.
            server->App.Add(record);
            app->FillRecord(NeverNull<Ostiv_InstalledAppType_ostivdata>(record));
        }
    }
    for (RunningProcess const* process : _RunningProcesses)
    {
        auto* record = new Ostiv_RunningProcessType_ostivdata();
        server->Process.Add(record);
        process->FillRecord(NeverNull<Ostiv_RunningProcessType_ostivdata>(record));
    }
    for (GuestVm const* guest : _GuestVms)
    {
        auto* record = new Ostiv_GuestVmType_ostivdata();
        server->Guest.Add(record);
        // Passes on the mode read at the top, so the machine and its guests are anonymised alike.
        guest->FillRecord(NeverNull<Ostiv_GuestVmType_ostivdata>(record), anonymous);
    }
}

} // namespace Qorva
