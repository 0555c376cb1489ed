// XeSrList: one line of "xe sr-list params=all" (CheckXenSRs, the Xen storage-repository step
// of the disk usage accounting). A record opens at "uuid ( RO)"; inside it the physical
// utilisation gives the byte count, and the sm-config line names the by-id links that lead to
// the repository's device. Which line means what depends on whether a record is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct XeSrLine
{
    enum class Kind
    {
        Ignored,
        // Outside a record, "uuid ( RO)...": a record opens, its byte count 0.
        OpensRecord,
        // Inside a record, "physical-utilisation ( RO): N".
        Utilisation,
        // The same without a number: "Unexpected format of xe sr-list: {0,s}"; the count stays.
        BadUtilisation,
        // Inside a record, "sm-config (MRO): ...": the parts to look up in the by-id map.
        SmConfig,
    };
    Kind kind = Kind::Ignored;
    uint64_t bytes = 0;
    // The text after "sm-config (MRO): " split at every ':', each part trimmed.
    std::vector<std::string> parts;
};

XeSrLine ParseXeSrLine(string_span line, bool recordOpen);

} // namespace Qorva
