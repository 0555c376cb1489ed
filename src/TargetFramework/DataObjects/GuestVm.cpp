/*
 * Turns one guest VM into an XML element, a JSON object or a service record. The XML and the
 * record take most of their numbers from a clamped copy made without changing the guest, so
 * several threads can write forms of it at once; the JSON reports the fields as they stand.
 * SanityCheck is the one method here that changes the guest, storing that same clamped copy back.
 * The name, host name and identifier pass through a helper that can swap in a pseudonym, while
 * custom values go to shared helpers with a leave-out rule chosen per form.
 */
#include "TargetFramework/DataObjects/GuestVm.h"

#include <algorithm>

#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Xml/XmlAttributeValueString2.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "VmSoap/Ostiv_GuestVmType_ostivdata.h"

namespace Qorva {

namespace {

// The sizes are unsigned, so a negative number stored in one looks like a huge value. Read as
// signed it is below 0 again: the bits of -1 give 0, while 4096 passes unchanged. Everything from
// 2^63 up counts as negative.
uint64_t NotNegative64(uint64_t value)
{
    return static_cast<int64_t>(value) < 0 ? 0 : value;
}

// The text, or in anonymous mode its pseudonym under the format.
String Shown(IString const& text, char const* format, bool anonymous)
{
    // The result is copied into a String of its own, so it does not depend on the local name
    // object once the function returns.
    AnonName name;
    return String(name.Pick(anonymous, format, text));
}

StaticString const TrueText("true");
StaticString const FalseText("false");

} // namespace

// Writes to the guest, so it must not run while another thread reads it. The XML and the record
// clamp for themselves and do not need it first.
void GuestVm::SanityCheck()
{
    Checked const checked = GetCheckedNumbers();
    _VCpus = checked.vCpus;
    _Memory = checked.memory;
    _DiskSizeMB = checked.diskSizeMB;
    _DiskUsedMB = checked.diskUsedMB;
    _GuestDiskSizeMB = checked.guestDiskSizeMB;
    _GuestDiskUsedMB = checked.guestDiskUsedMB;
    _ConsumedMemory = checked.consumedMemory;
}

GuestVm::Checked GuestVm::GetCheckedNumbers() const
{
    Checked checked;
    // The vCPU count is signed, so a plain maximum is enough: -1 becomes 0 and 4 stays 4.
    checked.vCpus = std::max(_VCpus, 0);
    checked.memory = NotNegative64(_Memory);
    checked.diskSizeMB = NotNegative64(_DiskSizeMB);
    checked.diskUsedMB = NotNegative64(_DiskUsedMB);
    checked.guestDiskSizeMB = NotNegative64(_GuestDiskSizeMB);
    checked.guestDiskUsedMB = NotNegative64(_GuestDiskUsedMB);
    checked.consumedMemory = NotNegative64(_ConsumedMemory);
    return checked;
}

void GuestVm::WriteToXml(StringCat& text, bool anonymous) const
{
    Checked const checked = GetCheckedNumbers();
    String const name = Shown(_Name, AnonName::GUEST_FORMAT, anonymous);
    String const hostName = Shown(_HostName, AnonName::GUEST_HOSTNAME_FORMAT, anonymous);
    // The uid is the one text of the element that reaches it unfiltered, straight from a
    // hypervisor listing: a quote or '<' in it would break the whole log, so it is escaped.
    String const uid = String().TrimAndTrunc(Shown(_Uid, AnonName::GUEST_ID_FORMAT, anonymous), 64);
    // Cutting comes before escaping, so the limit of 64 applies to the identifier itself and
    // cannot split an escape sequence in two.
    XmlAttributeValueString2 const escapedUid(uid);

    // The tag stays open here, because more attributes follow and only the test on the custom
    // values decides how it is closed. The memory used is written as held, without a clamp.
    text.Append("<guest name=\"{0,s}\" os=\"{1,s}\" vcpu=\"{2,n}\" mem=\"{3,u64}\" sz=\"{4,u64}\" us=\"{5,u64}\" "
                "running=\"{6,s}\" uid=\"{7,s}\" memUsed=\"{8,u64}\"",
                FormatArgs(name, _OperatingSystem, checked.vCpus, static_cast<unsigned long long>(checked.memory),
                           static_cast<unsigned long long>(checked.diskSizeMB),
                           static_cast<unsigned long long>(checked.diskUsedMB), _Running ? TrueText : FalseText,
                           escapedUid, static_cast<unsigned long long>(_MemoryUsed)));
    text.Append(" con=\"{0,u64}\"", FormatArgs(static_cast<unsigned long long>(checked.consumedMemory)));
    text.Append(" gsz=\"{0,u64}\"", FormatArgs(static_cast<unsigned long long>(checked.guestDiskSizeMB)));
    text.Append(" gus=\"{0,u64}\"", FormatArgs(static_cast<unsigned long long>(checked.guestDiskUsedMB)));
    text.Append(" tools=\"{0,s}\"", FormatArgs(_Tools));
    text.Append(" hn=\"{0,s}\"", FormatArgs(hostName));
    // Without custom values the element closes itself; with them it needs a full start tag, the
    // child elements and an end tag.
    if (_CustomValues.Count() == 0)
    {
        text.Append("/>\n");
        return;
    }
    text.Append(">\n");
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::Formatted, anonymous, true);
    text.Append("</guest>\n");
}

// Reads the fields directly instead of the clamped copy. A size with all bits set is therefore
// handed over as -1, unless SanityCheck has run before.
NeverNullTransfer<Json> GuestVm::GetJson(bool anonymous) const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyString("name", Shown(_Name, AnonName::GUEST_FORMAT, anonymous));
    object->AddChildPropertyString("os", _OperatingSystem);
    object->AddChildPropertyString("id", Shown(_Uid, AnonName::GUEST_ID_FORMAT, anonymous));
    object->AddChildPropertyInt("vcpus", _VCpus);
    object->AddChildPropertyInt("memory", static_cast<int64_t>(_Memory));
    object->AddChildPropertyInt("memoryUsed", static_cast<int64_t>(_MemoryUsed));
    object->AddChildPropertyInt("diskSizeMB", static_cast<int64_t>(_DiskSizeMB));
    object->AddChildPropertyInt("diskUsedMB", static_cast<int64_t>(_DiskUsedMB));
    object->AddChildPropertyBool("isRunning", _Running);
    object->AddChildPropertyInt("consumedUsedMemory", static_cast<int64_t>(_ConsumedMemory));
    object->AddChildPropertyInt("guestDiskSizeMB", static_cast<int64_t>(_GuestDiskSizeMB));
    object->AddChildPropertyInt("guestDiskUsedMB", static_cast<int64_t>(_GuestDiskUsedMB));
    object->AddChildPropertyString("vmwareTools", _Tools);
    object->AddChildPropertyString("hostname", Shown(_HostName, AnonName::GUEST_HOSTNAME_FORMAT, anonymous));
    AddCustomArray(*object, "custom", _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
    AddCustomArray(*object, "offlineCustom", _OfflineCustomValues, AnonymousLeaveOut::None, anonymous);
    return object;
}

void GuestVm::FillRecord(NeverNull<Ostiv_GuestVmType_ostivdata> const& record, bool anonymous) const
{
    Checked const checked = GetCheckedNumbers();
    record->name = String().TrimAndTrunc(Shown(_Name, AnonName::GUEST_FORMAT, anonymous), 100);
    // The record has a pseudonym format of its own for the identifier, so an anonymous uid here
    // need not match the one in the XML or JSON. The pseudonym is chosen first and then cut, so
    // the limit holds in both modes.
    record->uid = String().TrimAndTrunc(Shown(_Uid, AnonName::GUEST_RECORD_ID_FORMAT, anonymous), 64);
    record->os = _OperatingSystem;
    record->vcpu = checked.vCpus;
    record->memory = static_cast<long long>(checked.memory);
    record->memUsed = static_cast<long long>(_MemoryUsed);
    record->diskSize = static_cast<long long>(checked.diskSizeMB);
    record->diskUsed = static_cast<long long>(checked.diskUsedMB);
    record->running = _Running;
    record->consumedMem = static_cast<long long>(checked.consumedMemory);
    record->guestDiskCap = static_cast<long long>(checked.guestDiskSizeMB);
    record->guestDiskUsed = static_cast<long long>(checked.guestDiskUsedMB);
    record->vmwareTools = String().TrimAndTrunc(_Tools, 64);
    record->hostname = String().TrimAndTrunc(Shown(_HostName, AnonName::GUEST_HOSTNAME_FORMAT, anonymous), 100);
    AddCustomRecords(record->Custom, _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
}

} // namespace Qorva
