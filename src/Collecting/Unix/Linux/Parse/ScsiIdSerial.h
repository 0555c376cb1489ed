// The first line that scsi_id prints for a disk's unit serial number (inquiry page 0x80,
// "scsi_id -g -p 0x80 '/dev/sdb'" or, with older versions, "-s /block/sdb"): vendor, product
// and serial, often padded with runs of blanks. Used by the serial step of the Linux disk
// discovery, which takes the text as serial number when it is usable, else the dm uuid.
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

// Line feeds dropped; every run of blanks and tabs made one blank (a lone tab too); a leading
// or trailing run stays as one blank.
std::string NormaliseScsiIdSerial(string_span line);

// For a normalised text: longer than 7 characters, and none of the vendor texts that carry no
// per-unit serial ("SQUENDRARUDA", "SStrelvo Vintarro", or "SKVZ" together with "TORVA").
bool IsUsableScsiIdSerial(string_span text);

} // namespace Qorva
