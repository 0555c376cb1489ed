// The sysstat device table (/etc/sysconfig/sysstat.ioconf on the host; Debian keeps it in
// /etc/sysstat/sysstat.ioconf): which block majors are disks and how many minors one whole
// disk spans. IOConf reads the file through the target's shell, hands each line to
// ParseIOConfLine, logs by the line's kind and answers IsWholeDisk from the kept entries.
//
// Line formats (colon-separated; a line starting with '#' or a line feed is a comment):
//   full:  major:name:ctrlpre:ctrlno:devtype:devcnt:partpre:partcnt:description
//   short: major:referenced-major:number[:word]  (this major is another major's disk)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The text fields lived in 64-byte buffers: a longer one makes the line malformed.
constexpr size_t IOConfTextLimit = 63;

// Fields 2, 3, 5, 6, 7 and 8 of a full line.
struct IOConfBlockDeviceReference
{
    std::string namePrefix;
    std::string controllerPrefix;
    std::string deviceType;
    uint32_t deviceCount = 0;
    std::string partitionPrefix;
    // Minor numbers per whole disk.
    uint32_t partitionCount = 0;
};

struct IOConfMajorEntry
{
    // Set for a full line.
    std::optional<IOConfBlockDeviceReference> reference;
    uint32_t major = 0;
    // A short line's second number.
    uint32_t referencedMajor = 0;
    // A short line's third number, or a full line's fourth field.
    int32_t thirdNumber = 0;
    // A short line's fourth field, or the first word of a full line's ninth.
    std::string name;
    bool indirect = false;
};

// What one line was; the caller logs "Is an indirect reference to major device {0,u}" (with
// referencedMajor), "Is a real entry." or "Malformed field record." by it. An empty line is
// no comment: it is malformed.
enum class IOConfLineKind { Comment, Indirect, Real, Malformed };

// Fills entry (from a fresh one) for an indirect or real line; leaves it alone otherwise.
IOConfLineKind ParseIOConfLine(string_span line, IOConfMajorEntry& entry);

struct IOConfListing
{
    // Indirect and real lines, in file order.
    std::vector<IOConfMajorEntry> entries;
    // One kind per input line.
    std::vector<IOConfLineKind> kinds;
};

IOConfListing ParseIOConf(std::vector<std::string> const& lines);

// CircularReference: a chain of short lines that does not end within 255 steps; the caller
// logs "sysstat.ioconf devices has a circular reference." and answers false.
enum class WholeDiskAnswer { Whole, NotWhole, CircularReference };

// Whether major:minor is a whole disk rather than a partition. An entry is the first one whose
// own major is the one asked for (a short line leads on to its referenced major); a major of
// 255 or more, or one the table does not hold, is no whole disk (virtio's 254 is not listed).
// A partition count of 0 makes only minor 0 whole.
WholeDiskAnswer IsWholeDisk(std::vector<IOConfMajorEntry> const& entries, uint32_t major, uint32_t minor);

} // namespace Qorva
