/*
 * Builds volume groups with the used space of their physical volumes from colon-separated
 * vgdisplay lines. VgdisplayReader takes the lines in order and holds at most one open group: a
 * vg_name line closes it and may open the next, and pv_name lines add volumes to it. Finish closes
 * the last group and hands the listing over. Lines or items that do not fit become notes, and the
 * reading goes on.
 */
#include "Collecting/Unix/HpUx/Parse/VgdisplayColonListing.h"

#include <limits>
#include <map>
#include <memory>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

using Items = std::map<std::string, std::string>;

// The limit is tested by division before multiplying, because the product itself would wrap; a of
// 0 skips the division.
uint64_t SaturatingProduct(uint64_t a, uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

uint64_t NumberOrZero(std::string const& text)
{
    uint64_t value = 0;
    return ScanCursor(text).Unsigned64(value) ? value : 0;
}

class VgdisplayReader
{
public:
    // Only a reference to the set is kept, so the set must outlive the reader.
    explicit VgdisplayReader(std::set<std::string> const& diskNames) : _diskNames(diskNames) {}
    void Line(string_span line);
    HpUxVgdisplayListing Finish();

private:
    Items SplitItems(string_span line);
    void GroupLine(string_span line, Items const& items);
    void PhysicalVolumeLine(string_span line, Items const& items);
    void Note(HpUxVgdisplayNoteKind kind, std::string text, std::string detail = {}, uint64_t value = 0)
    {
        _listing.notes.push_back({kind, std::move(text), std::move(detail), value});
    }
    // The reset makes a second call harmless and leaves no group for later pv_name lines to join.
    void CloseGroup()
    {
        if (_group)
            _listing.groups.push_back(std::move(*_group));
        _group.reset();
    }

    std::set<std::string> const& _diskNames;
    HpUxVgdisplayListing _listing;
    // The group whose lines are being read (held by pointer: GCC 12 misreads an optional of it).
    std::unique_ptr<HpUxVolumeGroup> _group;
};

Items VgdisplayReader::SplitItems(string_span line)
{
    Items items;
    for (string_span const& item : line.split(":", true)) {
        std::vector<string_span> const parts = item.split("=", true);
        // An item without "=" or with two of them is noted and skipped; the line's other items
        // still count. When a key repeats, the last value wins.
        if (parts.size() != 2) {
            Note(HpUxVgdisplayNoteKind::BadItem, item.std_str());
            continue;
        }
        items[parts[0].std_str()] = parts[1].std_str();
    }
    return items;
}

void VgdisplayReader::Line(string_span line)
{
    // Splitting comes first for every line, so bad items are noted even on lines that are
    // otherwise ignored.
    Items const items = SplitItems(line);
    if (line.starts_with("vg_name")) {
        // The old group closes even if the new one is then refused. The refused group's pv_name
        // lines therefore become UnexpectedLine notes instead of joining the group before it.
        CloseGroup();
        GroupLine(line, items);
    } else if (!_group) {
        // Outside a group every line but vg_name is noted; inside one, lines of other kinds pass
        // without a note.
        Note(HpUxVgdisplayNoteKind::UnexpectedLine, line.std_str());
    } else if (line.starts_with("pv_name")) {
        PhysicalVolumeLine(line, items);
    }
}

void VgdisplayReader::GroupLine(string_span line, Items const& items)
{
    auto const name = items.find("vg_name");
    auto const status = items.find("vg_status");
    auto const extent = items.find("pe_size");
    // A line can begin with "vg_name" and still lack the item, for example when no "=" follows it.
    if (name == items.end()) {
        Note(HpUxVgdisplayNoteKind::MissingVgName, line.std_str());
    } else if (status == items.end() || status->second != "available") {
        Note(HpUxVgdisplayNoteKind::GroupUnavailable, name->second);
    } else if (extent == items.end()) {
        Note(HpUxVgdisplayNoteKind::MissingPeSize, line.std_str());
    } else {
        _group = std::make_unique<HpUxVolumeGroup>();
        _group->name = name->second;
        _group->extentMb = NumberOrZero(extent->second);
        Note(HpUxVgdisplayNoteKind::GroupFound, _group->name, {}, _group->extentMb);
    }
}

void VgdisplayReader::PhysicalVolumeLine(string_span line, Items const& items)
{
    auto const pvName = items.find("pv_name");
    auto const total = items.find("total_pe");
    auto const free = items.find("free_pe");
    if (pvName == items.end()) {
        Note(HpUxVgdisplayNoteKind::MissingPvName, line.std_str());
        return;
    }
    if (total == items.end()) {
        Note(HpUxVgdisplayNoteKind::MissingTotalPe, line.std_str());
        return;
    }
    if (free == items.end()) {
        Note(HpUxVgdisplayNoteKind::MissingFreePe, line.std_str());
        return;
    }
    // The text before the first "_" names the disk, and 10 is the length of "/dev/disk/":
    // "/dev/disk/disk3_p2" becomes "disk3". The names in the set must have this bare form to
    // match.
    std::vector<string_span> const pieces = string_span(pvName->second).split("_", true);
    string_span disk = pieces.empty() ? string_span("") : pieces.front();
    if (disk.contains("/dev/disk/"))
        disk = disk.substring(10);
    std::string const diskName = disk.std_str();
    if (_diskNames.count(diskName) == 0) {
        Note(HpUxVgdisplayNoteKind::DiskNotFound, diskName, line.std_str());
        return;
    }
    uint64_t const totalExtents = NumberOrZero(total->second);
    uint64_t const freeExtents = NumberOrZero(free->second);
    // More free than total extents gives 0 instead of wrapping to a huge number. With 1000 total,
    // 400 free and 64 MB extents, 600 are used: 38400 MB, or 39321600 KB.
    uint64_t const usedExtents = totalExtents > freeExtents ? totalExtents - freeExtents : 0;
    HpUxPhysicalVolume volume;
    volume.name = diskName;
    volume.usedMb = SaturatingProduct(usedExtents, _group->extentMb);
    volume.usedKb = SaturatingProduct(volume.usedMb, 1024);
    Note(HpUxVgdisplayNoteKind::PhysicalVolumeAdded, pvName->second, _group->name, volume.usedMb);
    _group->physicalVolumes.push_back(std::move(volume));
}

HpUxVgdisplayListing VgdisplayReader::Finish()
{
    CloseGroup();
    // The listing is moved out, so Finish is to be called once, after the last line.
    return std::move(_listing);
}

} // namespace

HpUxVgdisplayListing ParseHpUxVgdisplay(std::vector<std::string> const& lines, std::set<std::string> const& diskNames)
{
    VgdisplayReader reader(diskNames);
    for (std::string const& line : lines)
        reader.Line(line);
    return reader.Finish();
}

} // namespace Qorva
