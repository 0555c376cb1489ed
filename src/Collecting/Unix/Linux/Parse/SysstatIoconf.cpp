/*
 * Reads the lines of an ioconf table into entries by major number and answers from them whether a
 * device number is a whole disk. A line has a short form, which points to another major, or a full
 * form, which carries its own device description. ParseIOConfLine tries them in that order,
 * ParseIOConf gathers the results, and IsWholeDisk follows the short entries until it meets a full
 * one.
 */
#include "Collecting/Unix/Linux/Parse/SysstatIoconf.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

// "%u:%u:%u" with an optional ":%s" after it.
bool ReadShortLine(string_span line, IOConfMajorEntry& entry)
{
    ScanCursor cursor(line);
    uint32_t major = 0;
    uint32_t referenced = 0;
    uint32_t third = 0;
    if (!cursor.Unsigned32(major) || !cursor.Literal(':') || !cursor.Unsigned32(referenced) || !cursor.Literal(':')
        || !cursor.Unsigned32(third))
        return false;
    string_span word;
    if (cursor.Literal(':')) {
        cursor.SkipBlanks();
        // A word too long for its buffer spoils the line; no word at all leaves a three-field line.
        if (!cursor.AtEnd() && !cursor.Word(word, IOConfTextLimit))
            return false;
    }
    // The entry is written only once the line has passed, so after a failure the full form starts
    // with an untouched entry.
    entry.major = major;
    entry.referencedMajor = referenced;
    entry.thirdNumber = static_cast<int32_t>(third);
    entry.name = word.std_str();
    entry.indirect = true;
    return true;
}

// "%u:%[^:]:%[^:]:%d:%[^:]:%u:%[^:]:%u:%s"
bool ReadFullLine(string_span line, IOConfMajorEntry& entry)
{
    ScanCursor cursor(line);
    uint32_t major = 0;
    int32_t controller = 0;
    string_span name, namePrefix, controllerPrefix, deviceType, partitionPrefix;
    IOConfBlockDeviceReference reference;
    // Until stops in front of the colon, so a Literal must follow each field; the chain ends at
    // the first mismatch. Text fields may not be empty, and only the last one skips blanks.
    bool read = cursor.Unsigned32(major) && cursor.Literal(':')
        && cursor.Until(':', namePrefix, IOConfTextLimit) && cursor.Literal(':')
        && cursor.Until(':', controllerPrefix, IOConfTextLimit) && cursor.Literal(':')
        && cursor.Signed32(controller) && cursor.Literal(':')
        && cursor.Until(':', deviceType, IOConfTextLimit) && cursor.Literal(':')
        && cursor.Unsigned32(reference.deviceCount) && cursor.Literal(':')
        && cursor.Until(':', partitionPrefix, IOConfTextLimit) && cursor.Literal(':')
        && cursor.Unsigned32(reference.partitionCount) && cursor.Literal(':')
        && cursor.Word(name, IOConfTextLimit);
    if (!read)
        return false;
    reference.namePrefix = namePrefix.std_str();
    reference.controllerPrefix = controllerPrefix.std_str();
    reference.deviceType = deviceType.std_str();
    reference.partitionPrefix = partitionPrefix.std_str();
    entry.major = major;
    entry.thirdNumber = controller;
    entry.name = name.std_str();
    // Having a reference is what marks the end of a chain for IsWholeDisk.
    entry.reference = std::move(reference);
    entry.indirect = false;
    return true;
}

// The first entry wins when a major occurs twice. The pointer leads into the vector and holds only
// while that is unchanged.
const IOConfMajorEntry* FindMajor(std::vector<IOConfMajorEntry> const& entries, uint32_t major)
{
    for (IOConfMajorEntry const& entry : entries)
        if (entry.major == major)
            return &entry;
    return nullptr;
}

} // namespace

IOConfLineKind ParseIOConfLine(string_span line, IOConfMajorEntry& entry)
{
    if (line.first() == '#' || line.first() == '\n')
        return IOConfLineKind::Comment;
    // A full line fails here as soon as its second field is not a number, as in "8:sd:...", and
    // goes on to the next attempt.
    if (ReadShortLine(line, entry))
        return IOConfLineKind::Indirect;
    if (ReadFullLine(line, entry))
        return IOConfLineKind::Real;
    return IOConfLineKind::Malformed;
}

IOConfListing ParseIOConf(std::vector<std::string> const& lines)
{
    IOConfListing listing;
    for (std::string const& line : lines) {
        IOConfMajorEntry entry;
        IOConfLineKind kind = ParseIOConfLine(line, entry);
        // There is one kind for each input line but an entry only for those parsed, so the two
        // lists do not share indexes.
        listing.kinds.push_back(kind);
        if (kind == IOConfLineKind::Indirect || kind == IOConfLineKind::Real)
            listing.entries.push_back(std::move(entry));
    }
    return listing;
}

WholeDiskAnswer IsWholeDisk(std::vector<IOConfMajorEntry> const& entries, uint32_t major, uint32_t minor)
{
    uint32_t m = major;
    // Bounds the walk when entries point at each other: the 255th indirect entry met gives
    // CircularReference.
    for (int steps = 255;;) {
        // Tested again for each major a redirect leads to, not just for the caller's.
        if (m >= 255)
            return WholeDiskAnswer::NotWhole;
        const IOConfMajorEntry* entry = FindMajor(entries, m);
        if (entry == nullptr)
            return WholeDiskAnswer::NotWhole;
        if (entry->reference) {
            uint32_t perDisk = entry->reference->partitionCount;
            // With 16 minors per disk, minor 32 is a whole disk and 33 is not. A count of 0 would
            // divide by zero, so there only minor 0 passes.
            bool whole = perDisk == 0 ? minor == 0 : minor % perDisk == 0;
            return whole ? WholeDiskAnswer::Whole : WholeDiskAnswer::NotWhole;
        }
        if (!entry->indirect)
            return WholeDiskAnswer::NotWhole;
        if (--steps == 0)
            return WholeDiskAnswer::CircularReference;
        // Only the major changes; the minor is judged as given against the entry finally reached.
        m = entry->referencedMajor;
    }
}

} // namespace Qorva
