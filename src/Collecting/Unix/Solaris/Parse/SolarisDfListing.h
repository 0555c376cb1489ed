// SolarisDfListing: the output of "df -h" (the first listing of the Solaris disk discovery):
// mounted slices of /dev/dsk disks and Veritas file systems under /dev/vx/dsk, with size and
// used space in KB. df puts a device name too long for its column on a line of its own and
// the figures on the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

// A mounted slice: name is the disk's ctd name.
struct SolarisCtdDevice
{
    uint64_t sizeKb = 0;
    uint64_t usedKb = 0;
    std::string name;
    int32_t slice = 0;
};

// A Veritas file system: name is the whole device path as df shows it.
struct SolarisVxDevice
{
    uint64_t sizeKb = 0;
    uint64_t usedKb = 0;
    std::string name;
};

// The lines the back-end logs, in listing order.
enum class SolarisDfNoteKind
{
    UnexpectedLine,      // Info "Unexpected df response line: {0,s}" (text: the line)
    UnexpectedUnit,      // Error "Unexpected df response line: {0,s}" (text: the line)
    ReportingDevice,     // Info "df reporting device '{0,s}'" (text: the device text)
};

struct SolarisDfNote
{
    SolarisDfNoteKind kind;
    std::string text;
};

struct SolarisDfListing
{
    std::vector<SolarisCtdDevice> ctdDevices;
    std::vector<SolarisVxDevice> vxDevices;
    std::vector<SolarisDfNote> notes;
};

// The whole output: the first line is the column header. No line at all is the caller's
// failure ("df failed."). A size of 0 (virtual file systems) is skipped without a note; a
// device under another directory than /dev/dsk and /dev/vx/dsk gives no record. When the
// figures stand on the next line, the notes about them carry that line. A device text over
// 1023 bytes or a unit over 7 is an unexpected line, never cut.
SolarisDfListing ParseSolarisDf(std::vector<std::string> const& lines);

} // namespace Qorva
