// VirtualHostSigns: what marks a host as virtual.
#include "Collecting/Unix/Linux/Parse/VirtualHostSigns.h"

#include <string>

namespace Qorva {

namespace {

// Changes only the ASCII letters a to z, independent of the locale; other bytes stay as they are.
std::string Upper(string_span line)
{
    std::string upper = line.std_str();
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

} // namespace

bool IsVmwareScsiLine(string_span line)
{
    std::string const upper = Upper(line);
    string_span const text(upper);
    // The search texts are in capitals because the line was raised first. Their blanks count: the
    // vendor field is padded to eight characters, so VMWARE is followed by three blanks and
    // NECVMWAR by one.
    if (text.contains("VENDOR: NECVMWAR MODEL: VMWARE IDE CDR10"))
        return true;
    return text.contains("VENDOR: VMWARE   MODEL: VIRTUAL DISK") && !text.contains("FLOPPY") && !text.contains("CDROM");
}

bool IsNoSmbiosLine(string_span line)
{
    return line.contains("No SMBIOS");
}

bool IsXenDriverLine(string_span line)
{
    return string_span(Upper(line)).contains("XEN");
}

} // namespace Qorva
