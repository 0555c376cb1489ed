// XenVmList: the parser of the Xen guest listing "xe vm-list params=uuid,resident-on,
// name-label,VCPUs-max,memory-actual,power-state is-a-snapshot=false is-control-domain=false"
// (CheckXenServer). Records start at their "uuid" line and end at a blank line or the next
// "uuid"; one bad record fails the whole list, so the caller adds no guest at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Strings/string_span.h"

namespace Qorva {

// One guest of the listing.
struct XenVmModel
{
    std::string name;
    std::string powerState;
    std::string uuid;
    // The host the guest is resident on.
    std::string hostUuid;
    int32_t virtualCpus = 0;
    // Bytes.
    uint64_t memory = 0;
};

// What went wrong, in the order it happened; the caller logs each at Error.
enum class XenVmListProblem
{
    // "Unexpected line in XenVmList parsing: {0,s}" with the line as it came.
    UnexpectedLine,
    // "XenVm is missing host UUID", "... UUID", "... Name", "... PowerState".
    MissingHostUuid,
    MissingUuid,
    MissingName,
    MissingPowerState,
};

struct XenVmListNote
{
    XenVmListProblem problem;
    // The offending line for UnexpectedLine, else empty.
    std::string line;
};

class XenVmList
{
public:
    // One output line of the listing.
    void AddLine(string_span line);
    // Finishes the record being filled; true when parsing FAILED. On false TakeRecords hands
    // the finished records over.
    bool CommitAndParse();
    // Files the record being filled when it is complete, else drops it and fails the list.
    void ValidateAndTransferCurrent();

    std::vector<XenVmModel> TakeRecords() { return std::move(_records); }
    std::vector<XenVmListNote> const& Problems() const { return _problems; }
    bool Failed() const { return _failed; }

private:
    void Unexpected(string_span line);

    std::vector<XenVmModel> _records;
    std::optional<XenVmModel> _current;
    std::vector<XenVmListNote> _problems;
    bool _failed = false;
};

} // namespace Qorva
