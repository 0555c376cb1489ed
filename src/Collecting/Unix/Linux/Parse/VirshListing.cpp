// VirshListing: a KVM host's guests, their facts and their virtio disks.
#include "Collecting/Unix/Linux/Parse/VirshListing.h"

#include <algorithm>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

constexpr uint64_t BytesPerMiB = 1048576;

} // namespace

VirshGuestList ParseVirshGuestList(std::vector<std::string> const& lines)
{
    VirshGuestList list;
    for (std::string const& text : lines) {
        string_span line(text);
        if (line.empty())
            continue;
        // Tested before the line is stored, so error text does not end up among the UUIDs. A
        // UUID's hexadecimal digits and hyphens cannot spell any of these words.
        if (line.contains("not found") || line.contains("virsh dominfo error") || line.contains("Error") ||
            line.contains("error")) {
            list.endedOnError = true;
            break;
        }
        list.uuids.push_back(text);
    }
    return list;
}

// The unit comes from the last word, in any letter case, and the number from the start of the
// line. "2097152 KiB" gives 2097152 * 1024 = 2147483648 bytes. KB, MB and GB count as powers of
// 1024 too.
std::optional<uint64_t> ParseVirshMemory(string_span trimmedLine)
{
    struct Unit
    {
        const char* name;
        uint64_t factor;
    } const units[] = {
        {"KIB", 1024}, {"KB", 1024}, {"MIB", BytesPerMiB}, {"MB", BytesPerMiB},
        {"GIB", 1073741824}, {"GB", 1073741824},
    };
    std::vector<string_span> words = trimmedLine.split(" ", true);
    if (words.empty())
        return std::nullopt;
    for (Unit const& unit : units) {
        if (!words.back().is_equal(unit.name, false))
            continue;
        uint64_t number = 0;
        ScanCursor(trimmedLine).Unsigned64(number);
        return number * unit.factor;
    }
    return std::nullopt;
}

VirshDomInfo ParseVirshDomInfo(std::vector<std::string> const& lines)
{
    VirshDomInfo info;
    // Indexes without a bounds check, so each use must come after a test of the line count.
    auto line = [&](size_t i) { return string_span(lines[i]).trim(LineBlanks); };
    if (lines.size() >= 1)
        info.name = line(0).std_str();
    if (lines.size() < 2)
        return info;
    info.running = line(1).contains("running");
    if (lines.size() < 3)
        return info;
    ScanCursor(line(2)).Signed32(info.vcpus);
    // Index 3 fills memory and index 4 memoryUsed. An unreadable unit on one line does not stop
    // the other from being read.
    uint64_t* memories[] = {&info.memory, &info.memoryUsed};
    for (size_t i = 3; i < 5 && i < lines.size(); ++i) {
        std::optional<uint64_t> bytes = ParseVirshMemory(line(i));
        if (bytes)
            *memories[i - 3] = *bytes;
        else
            info.badMemoryLines.push_back(line(i).std_str());
    }
    return info;
}

std::vector<std::string> SelectVirtioTargets(std::vector<std::string> const& lines)
{
    std::vector<std::string> targets;
    for (std::string const& line : lines)
        if (string_span(line).starts_with("vd"))
            targets.push_back(line);
    return targets;
}

std::optional<GuestDiskSize> ParseVirshBlockInfo(std::vector<std::string> const& lines)
{
    if (lines.size() < 2)
        return std::nullopt;
    uint64_t capacity = 0;
    uint64_t allocation = 0;
    ScanCursor(lines[0]).Unsigned64(capacity);
    ScanCursor(lines[1]).Unsigned64(allocation);
    // The minimum is taken before dividing, so the used figure never exceeds the size. A capacity
    // of 10485760 bytes with an allocation of 11534336 gives 10 and 10.
    return GuestDiskSize{capacity / BytesPerMiB, std::min(capacity, allocation) / BytesPerMiB};
}

} // namespace Qorva
