/*
 * Walks the listing once and settles each disk path with the next non-empty line. A path waits in
 * pending until a size line, another path or the end of the output decides its entry. A size line
 * that finds no path waiting still gives an entry, so only empty lines leave no trace.
 */
#include "Collecting/Unix/HpUx/Parse/IoscanDiskinfo.h"


#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

const string_span RawDiskDirectory = "/dev/rdisk/";
constexpr uint64_t SmallestKeptKb = 2048;

bool IsRawDiskPath(string_span line)
{
    if (!line.starts_with("/dev/rdisk/disk"))
        return false;
    // 15 is the length of "/dev/rdisk/disk", so "/dev/rdisk/disk3" leaves "3".
    string_span const digits = line.substring(15);
    if (digits.empty())
        return false;
    for (char c : digits)
        if (!ScanCursor::IsDigit(c))
            return false;
    return true;
}

} // namespace

std::vector<DiskinfoEntry> ParseIoscanDiskinfo(std::vector<std::string> const& lines)
{
    std::vector<DiskinfoEntry> entries;
    // The raw disk path waiting for its size line, if any.
    std::string pending;
    bool havePending = false;
    // Settles a path still waiting. It runs before a new path replaces the old one and once after
    // the loop, or the last disk without a size would vanish. The entry's name stays empty.
    auto noSize = [&] {
        if (havePending)
            entries.push_back({DiskinfoEntryKind::NoSize, pending, {}, 0, pending});
        havePending = false;
    };
    for (std::string const& raw : lines) {
        string_span const line = string_span(raw).trim(LineBlanks);
        if (line.empty())
            continue;
        if (IsRawDiskPath(line)) {
            noSize();
            pending = line.std_str();
            havePending = true;
            continue;
        }
        if (!havePending) {
            entries.push_back({DiskinfoEntryKind::UnexpectedSize, {}, {}, 0, raw});
            continue;
        }
        // The wait ends before the size is judged, so a second line after the same path counts as
        // one without a path.
        std::string const path = std::move(pending);
        havePending = false;
        std::string const name = path.substr(RawDiskDirectory.size());
        uint64_t sizeKb = 0;
        if (!ScanCursor(raw).Unsigned64(sizeKb))
            entries.push_back({DiskinfoEntryKind::UnexpectedSize, path, name, 0, raw});
        else if (sizeKb < SmallestKeptKb)
            entries.push_back({DiskinfoEntryKind::TooSmall, path, name, sizeKb, raw});
        else
            entries.push_back({DiskinfoEntryKind::Disk, path, name, sizeKb, raw});
    }
    noSize();
    return entries;
}

} // namespace Qorva
