/*
 * Walks the df output after its header, pairs each device with its size and used figures, and
 * sorts the results into ctd records, Veritas records and notes for the log. The loop settles
 * which line holds the figures; DfReader::Figures then decides from the device path whether they
 * make a record.
 */
#include "Collecting/Unix/Solaris/Parse/SolarisDfListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// The units are spans into the line the figures were read from, so that line must outlive this
// struct.
struct DfFigures
{
    double size = 0;
    string_span sizeUnit;
    double used = 0;
    string_span usedUnit;
};

// "%lf%7s %lf%7s" from the cursor on: the number of fields read.
int ScanFigures(ScanCursor& cursor, DfFigures& figures)
{
    constexpr size_t UnitLimit = 7;
    if (!cursor.FiniteDouble(figures.size))
        return 0;
    if (!cursor.Word(figures.sizeUnit, UnitLimit))
        return 1;
    if (!cursor.FiniteDouble(figures.used))
        return 2;
    if (!cursor.Word(figures.usedUnit, UnitLimit))
        return 3;
    // The count tells the caller where reading stopped: 0 may mean a device alone on its line, 1
    // to 3 mean broken figures, and only 4 is usable.
    return 4;
}

class DfReader
{
public:
    void Figures(string_span device, DfFigures const& figures, string_span line);
    SolarisDfListing listing;

private:
    void Note(SolarisDfNoteKind kind, string_span text) { listing.notes.push_back({kind, text.std_str()}); }
};

void DfReader::Figures(string_span device, DfFigures const& figures, string_span line)
{
    // Tested before the units and the path, so a zero-sized file system is dropped silently
    // whatever else its line holds.
    if (figures.size == 0)
        return;
    uint64_t sizeUnit = 0;
    uint64_t usedUnit = 0;
    // The result is only stored here, because a bad unit deserves a note only once the device
    // proves to be a kind that is recorded.
    bool const unitsRead = TranslateUnit(figures.sizeUnit, sizeUnit) && TranslateUnit(figures.usedUnit, usedUnit);
    if (device.starts_with("/dev/vx/dsk/")) {
        if (!unitsRead) {
            Note(SolarisDfNoteKind::UnexpectedUnit, line);
            return;
        }
        listing.vxDevices.push_back(SolarisVxDevice{UnitKilobytes(sizeUnit, figures.size),
                                                    UnitKilobytes(usedUnit, figures.used), device.std_str()});
        Note(SolarisDfNoteKind::ReportingDevice, device);
        return;
    }
    SolarisDiskName disk;
    // A path outside /dev/dsk, or one without a ctd name, leaves here before the unit check and so
    // gives no note even when its unit is unknown.
    if (!ParseSolarisDisk(device, true, disk))
        return;
    if (!unitsRead) {
        Note(SolarisDfNoteKind::UnexpectedUnit, line);
        return;
    }
    listing.ctdDevices.push_back(SolarisCtdDevice{UnitKilobytes(sizeUnit, figures.size),
                                                  UnitKilobytes(usedUnit, figures.used), disk.ctdName, disk.slice});
    Note(SolarisDfNoteKind::ReportingDevice, device);
}

} // namespace

SolarisDfListing ParseSolarisDf(std::vector<std::string> const& lines)
{
    constexpr size_t DeviceLimit = 1023;
    DfReader reader;
    // Starts at 1 to pass over the column header; an empty output simply yields an empty listing.
    for (size_t i = 1; i < lines.size(); ++i) {
        string_span const line = lines[i];
        ScanCursor cursor(line);
        string_span device;
        if (!cursor.Word(device, DeviceLimit)) {
            reader.listing.notes.push_back({SolarisDfNoteKind::UnexpectedLine, line.std_str()});
            continue;
        }
        DfFigures figures;
        int const read = ScanFigures(cursor, figures);
        if (read == 4) {
            reader.Figures(device, figures, line);
            continue;
        }
        // Only a line with nothing after the device may take its figures from the next line;
        // partial figures or other text make the line unexpected.
        if (read != 0 || !cursor.Rest().trim(LineBlanks).empty()) {
            reader.listing.notes.push_back({SolarisDfNoteKind::UnexpectedLine, line.std_str()});
            continue;
        }
        // The device alone: its figures are on the next line.
        if (++i >= lines.size())
            break;
        // The index has already moved on, so this line is used up even when its figures fail and
        // is not read again as a device line.
        string_span const next = lines[i];
        ScanCursor nextCursor(next);
        if (ScanFigures(nextCursor, figures) != 4) {
            reader.listing.notes.push_back({SolarisDfNoteKind::UnexpectedLine, next.std_str()});
            continue;
        }
        reader.Figures(device, figures, next);
    }
    return std::move(reader.listing);
}

} // namespace Qorva
