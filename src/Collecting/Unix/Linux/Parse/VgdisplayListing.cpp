/*
 * Turns the lines of a volume-group listing into groups with their logical and physical volumes,
 * plus notes for the caller to log. ParseVgdisplay feeds the lines in order to one VgdisplayReader
 * and then calls Finish. The reader holds at most one open group, logical volume and physical
 * volume: heads and name lines open them, value lines fill them, and closing moves them into their
 * parent. Order matters, because volumes must close before their group, and physical extent counts
 * are multiplied by the extent size the group holds at that moment.
 */
#include "Collecting/Unix/Linux/Parse/VgdisplayListing.h"

#include <optional>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

constexpr const char* Blanks = " \t\n\v\f\r";

const string_span GroupHead = "  --- Volume group ---";
const string_span VolumeHead = "  --- Logical volume ---";
const string_span PhysicalHead = "  --- Physical volumes ---";
const string_span GroupNameKey = "  VG Name";
const string_span ExtentSizeKey = "  PE Size";
const string_span VolumeSizeKey = "  LV Size";
const string_span VolumeNameKey = "  LV Name";
const string_span PhysicalNameKey = "  PV Name";
const string_span ExtentCountsKey = "  Total PE / Free PE";
const string_span BlockDeviceKey = "  Block device";

// Blocks are 512 bytes, so one MiB is 1048576 / 512 = 2048 of them.
constexpr double MegabyteBlocks = 2048.0;

// The number starts one byte after the key ("%lf" there); none readable gives 0.
double NumberAfter(string_span line, string_span key)
{
    double value = 0;
    // A line that ends at the key, or one byte after it, has nothing left to scan, so the
    // substring below is not taken.
    if (line.size() <= key.size() + 1)
        return 0;
    ScanCursor cursor(line.substring(key.size() + 1));
    return cursor.Double(value) ? value : 0;
}

// Picks the factor by the line's ending, so the number itself is not looked at here. Any other
// unit, such as KiB, gives none, and the caller notes the line instead of storing a size.
std::optional<double> SizeUnitBlocks(string_span line)
{
    struct Unit
    {
        const char* a;
        const char* b;
        double blocks;
    };
    static constexpr Unit units[] = {
        {"MB", "MiB", MegabyteBlocks},
        {"GB", "GiB", 2097152.0},
        {"TB", "TiB", 2147483648.0},
    };
    for (Unit const& unit : units)
        if (line.ends_with(unit.a) || line.ends_with(unit.b))
            return unit.blocks;
    return std::nullopt;
}

// Invariant: an open logical or physical volume implies an open group, since both are opened only
// inside one and the group is closed last. The value helpers dereference these optionals without a
// check and rely on the tests in Line.
class VgdisplayReader
{
public:
    void Line(string_span line);
    VgdisplayListing Finish();

private:
    void CloseVolume();
    void ClosePhysicalVolume();
    void CloseGroup();
    void Note(VgdisplayNoteKind kind, std::string text, std::string detail = {}, uint64_t blocks = 0)
    {
        _listing.notes.push_back(VgdisplayNote{kind, std::move(text), std::move(detail), blocks});
    }
    void ExtentSize(string_span line);
    void VolumeSize(string_span line);
    void ExtentCounts(string_span line);
    void BlockDevice(string_span line);

    VgdisplayListing _listing;
    std::optional<VgdisplayGroup> _group;
    std::optional<VgdisplayVolume> _volume;
    std::optional<VgdisplayPhysicalVolume> _physical;
};

void VgdisplayReader::CloseVolume()
{
    if (_volume && _group)
        _group->volumes.push_back(std::move(*_volume));
    // Moving the value out leaves the optional engaged. Without the reset, the next close would
    // file an emptied volume again.
    _volume.reset();
}

void VgdisplayReader::ClosePhysicalVolume()
{
    if (_physical && _group)
        _group->physicalVolumes.push_back(std::move(*_physical));
    _physical.reset();
}

void VgdisplayReader::CloseGroup()
{
    if (_group)
        _listing.groups.push_back(std::move(*_group));
    _group.reset();
}

void VgdisplayReader::Line(string_span line)
{
    auto rest = [&](string_span key) { return line.substring(key.size()).trim(Blanks).std_str(); };
    // Heads must equal the whole line, while keys need only match its start.
    if (line == GroupHead) {
        // The open volumes go first: once CloseGroup has moved the group away, they would have no
        // parent and be dropped.
        CloseVolume();
        ClosePhysicalVolume();
        CloseGroup();
        _group.emplace();
    } else if (line == VolumeHead) {
        CloseVolume();
        if (_group)
            _volume.emplace();
    } else if (line == PhysicalHead) {
        // Ends the last logical volume, so later logical-volume keys no longer change it. The
        // physical volumes themselves open at their name lines.
        CloseVolume();
    } else if (line.starts_with(GroupNameKey)) {
        // Every logical-volume section repeats its group's name.
        if (_group && !_volume) {
            _group->name = rest(GroupNameKey);
            Note(VgdisplayNoteKind::GroupName, _group->name);
        }
    } else if (line.starts_with(ExtentSizeKey)) {
        if (_group)
            ExtentSize(line);
    } else if (line.starts_with(VolumeSizeKey)) {
        if (_volume)
            VolumeSize(line);
    } else if (line.starts_with(VolumeNameKey)) {
        if (_volume) {
            _volume->name = rest(VolumeNameKey);
            Note(VgdisplayNoteKind::VolumeName, _volume->name);
        }
    } else if (line.starts_with(PhysicalNameKey)) {
        if (_group) {
            // No head separates one physical volume from the next, so each name line files the
            // previous one.
            ClosePhysicalVolume();
            _physical.emplace();
            _physical->name = rest(PhysicalNameKey);
            Note(VgdisplayNoteKind::PhysicalVolumeName, _physical->name);
        }
    } else if (line.starts_with(ExtentCountsKey)) {
        if (_group && _physical)
            ExtentCounts(line);
    } else if (line.starts_with(BlockDeviceKey)) {
        if (_volume)
            BlockDevice(line);
    }
}

void VgdisplayReader::ExtentSize(string_span line)
{
    // With another unit the group's extent size stays as it was, 0 in a fresh group, and extent
    // counts multiplied by that come out as 0 blocks.
    if (!line.ends_with("MB") && !line.ends_with("MiB")) {
        Note(VgdisplayNoteKind::ExtentSizeNotInMegabytes, line.std_str());
        return;
    }
    // "4.00 MiB" gives 4 * 2048 = 8192 blocks.
    _group->extentSizeBlocks = TruncateToBlocks(NumberAfter(line, ExtentSizeKey) * MegabyteBlocks);
    Note(VgdisplayNoteKind::ExtentSize, _group->name, {}, _group->extentSizeBlocks);
}

void VgdisplayReader::VolumeSize(string_span line)
{
    std::optional<double> factor = SizeUnitBlocks(line);
    if (!factor) {
        Note(VgdisplayNoteKind::UnexpectedSizeUnit, line.std_str());
        return;
    }
    // "7.50 GiB" gives 7.5 * 2097152 = 15728640 blocks.
    _volume->sizeBlocks = TruncateToBlocks(NumberAfter(line, VolumeSizeKey) * *factor);
}

void VgdisplayReader::ExtentCounts(string_span line)
{
    // The key contains a slash itself, so it is cut off before the split. For "10 / 4" and extents
    // of 8192 blocks, the total becomes 81920 and the free count 32768.
    std::vector<string_span> pieces = line.substring(ExtentCountsKey.size()).split("/", true);
    if (pieces.size() != 2)
        return;
    uint64_t total = 0;
    uint64_t free = 0;
    ScanCursor(pieces[0]).Unsigned64(total);
    ScanCursor(pieces[1]).Unsigned64(free);
    // Unsigned arithmetic: a hostile count wraps, it cannot trap.
    _physical->totalBlocks = total * _group->extentSizeBlocks;
    _physical->freeBlocks = free * _group->extentSizeBlocks;
}

void VgdisplayReader::BlockDevice(string_span line)
{
    size_t colon = line.substring(BlockDeviceKey.size()).first_index_of(":");
    if (colon == string_span::npos)
        return;
    // The colon was found in the text after the key; adding the key's length makes it an index
    // into the whole line. "253:5" then yields "dm-5".
    colon += BlockDeviceKey.size();
    if (colon + 1 >= line.size())
        return;
    int32_t minor = 0;
    ScanCursor(line.substring(colon + 1)).CInteger(minor);
    _volume->dmName = "dm-" + std::to_string(minor);
    Note(VgdisplayNoteKind::BlockDevice, _volume->name, _volume->dmName);
}

VgdisplayListing VgdisplayReader::Finish()
{
    // The listing has no closing line, so the last open sections are filed here, children before
    // the group. The result is moved out, so a reader serves one listing.
    ClosePhysicalVolume();
    CloseVolume();
    CloseGroup();
    return std::move(_listing);
}

} // namespace

VgdisplayListing ParseVgdisplay(std::vector<std::string> const& lines)
{
    VgdisplayReader reader;
    for (std::string const& line : lines)
        reader.Line(line);
    return reader.Finish();
}

} // namespace Qorva
