// What the device suites share: a collector fixture whose test targets own machines and disks,
// disks given a capacity and a serial the way a back-end does, and their forms read back.
#pragma once

#include <memory>
#include <string>

#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Device.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"

namespace Qorva::Test {

class DeviceTest : public CollectorTest
{
protected:
    void SetAnonymous(bool anonymous) { state.State()->_anonymous = anonymous; }

    // A disk of the machine with its capacity, then (when a serial is given) the serial
    // assigned and registered with the process table as discovery does.
    Device& Disk(TestTarget& target, Machine& machine, std::string const& name, uint64_t blocks, uint64_t free = 0,
                 uint64_t used = 0, char const* serial = nullptr);
};

// The device's element (saved and checked by xmllint).
std::string DeviceXml(Device& device, std::string const& artifact);
// The JSON text without the blanks and line ends the writer puts between tokens.
std::string CompactJson(std::string const& text);
// The device's JSON object as compact text.
std::string DeviceJson(Device& device, bool anonymous);
// The disk record as the SOAP writer writes it and its reader gives it back.
std::unique_ptr<Ostiv_DiskType_ostivdata> DiskRecordReadBack(Device& device, std::string const& artifact);
// The value of attribute `name` of the first element in the text, or "<absent>".
std::string Attribute(std::string const& xml, std::string const& name);

} // namespace Qorva::Test
