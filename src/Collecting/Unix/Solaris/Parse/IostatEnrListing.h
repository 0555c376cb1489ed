// IostatEnrListing: the output of "iostat -Enr" (the second listing of the Solaris disk
// discovery): every disk the I/O statistics driver knows, with its properties. The -r form
// separates fields by commas; a device's first line begins with its name and a comma, and the
// properties are "Name: value" fields, such as
//     sd0,Soft Errors: 0,Hard Errors: 0,Transport Errors: 0
//     Vendor: SEAGATE,Product: ST373307LSUN72G,Revision: 0507,Serial No: 3HZ0AB1C
//     Size: 73.40GB <73400057856 bytes>
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct SolarisIostatDevice
{
    // As iostat names it: ctd form (c0t0d0) or driver instance (ssd12).
    std::string name;
    // Property name (untrimmed) to value (keeping its leading blank); a repeated name keeps
    // the later value.
    std::map<std::string, std::string> properties;
};

struct IostatEnrListing
{
    // Devices with a non-empty name, in listing order.
    std::vector<SolarisIostatDevice> devices;
    // False when a property came before any device name: the caller logs Error "Unexpected
    // response from iostat -Enr: '{0,s}'" with badLine and fails the listing; the devices
    // completed before it stay, the one being read is dropped.
    bool ok = true;
    std::string badLine;
};

// A comma while no property is pending ends a device name (trailing blanks and tabs dropped);
// a colon starts a property value (a second colon before the next comma moves the name's end
// to it); the next comma or the line's end ends the value. Text after the last comma of a line
// without a colon is ignored, so a device line with no comma after the name gives no device.
IostatEnrListing ParseIostatEnr(std::vector<std::string> const& lines);

// The "Size" property's value (" 73.40GB <73400057856 bytes>") read as a number and a unit
// ("%lf%255s" in the C locale): true with the number when the unit is exactly "GB". Any other
// unit (MB), a missing unit, a non-finite or negative number, or a unit over 255 bytes is the
// caller's format error.
bool ParseIostatSizeGb(string_span value, double& gigabytes);

} // namespace Qorva
