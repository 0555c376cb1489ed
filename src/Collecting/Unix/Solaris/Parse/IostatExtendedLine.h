// IostatExtendedLine: the data line of the per-disk extended iostat report in its
// comma-separated form, read at every Solaris poll twice: the since-boot counts of
// "iostat -dxIrn 'DISK'" (its third line) and the latest interval line that the background
// "iostat -dxnr 'DISK' 120" loop leaves in the disk's temp file. Ten numbers lead the line:
//     r/s,w/s,kr/s,kw/s,wait,actv,wsvc_t,asvc_t,%w,%b,device
// (with -I, counts instead of rates), then the device name.
#pragma once

#include <cstdint>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct IostatExtendedRow
{
    double reads = 0;
    double writes = 0;
    double kbRead = 0;
    double kbWritten = 0;
    double waitQueue = 0;
    double activeQueue = 0;
    double waitServiceMs = 0;
    double activeServiceMs = 0;
    double waitPercent = 0;
    double busyPercent = 0;

    // The counts kept by the disk's sample: I/O counts modulo 2^32 (the sample's width; its
    // differences wrap with them), sectors of 512 bytes, the interval's service time and
    // average queue truncated to whole numbers.
    uint32_t ReadIos() const;
    uint32_t WriteIos() const;
    uint64_t ReadSectors() const;
    uint64_t WriteSectors() const;
    // wsvc_t + asvc_t, in milliseconds.
    uint32_t ServiceMs() const;
    // wait + actv.
    uint32_t InFlight() const;
};

// "%lf,%lf,...": ten numbers, each directly followed by a comma but the last; the rest of the
// line is not read. False, row unchanged, for fewer numbers, and for a negative or non-finite
// one or one too large for the sample (a count or sector total beyond 64 bits, a service time
// or queue beyond 32): the caller's Error "Unexpected iostat response: '{0,s}'".
bool ParseIostatExtendedLine(string_span line, IostatExtendedRow& row);

} // namespace Qorva
