// Lines of "find DIR -type l -ls", which end "NAME -> TARGET" after the inode, mode, owner,
// size and date columns, with blanks inside NAME escaped as "\ ". Used by the device-mapper
// step of the Linux disk discovery ("find /dev/mapper -type l -ls") and by the Xen
// storage-repository step ("find /dev/disk/by-id -type l -ls").
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct FindLinkRow
{
    // As printed, escapes included.
    std::string name;
    std::string target;
};

// False for a line without " -> " (or with it at the start) or without a name before it: the
// caller skips such lines without a message.
bool ParseFindLinkLine(string_span line, FindLinkRow& row);

// One entry of a name-to-path map; the caller logs "{0,s} maps to {1,s}" with key and target.
struct LinkMapping
{
    std::string key;
    std::string target;
    std::string value;
};

// /dev/mapper: the key is the link's name as printed; a target ../X gives /dev/mapper/X, any
// other target is kept as printed.
bool ParseDevMapperLinkLine(string_span line, LinkMapping& mapping);

// /dev/disk/by-id: the key is the name without "/dev/disk/by-id/" (false when nothing is
// left); a target ../../X gives /dev/X, any other target is kept as printed.
bool ParseDiskByIdLinkLine(string_span line, LinkMapping& mapping);

} // namespace Qorva
