/*
 * Turns the text that zpool prints into pool and device records, running no command itself. One
 * function reads a single list line into a pool without devices; the other walks a pool's status
 * lines and returns its devices. They share no state, so either can be called first.
 */
#include "Collecting/Unix/Solaris/Parse/ZpoolListing.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"

namespace Qorva {

namespace {

constexpr size_t WordLimit = 255;

} // namespace

ZpoolListLineKind ParseZpoolListLine(string_span line, ZfsPool& pool)
{
    // Tested before the scan: otherwise "no" would pass as a pool name and "pools" fail as its
    // size, giving Unexpected.
    if (line == "no pools available")
        return ZpoolListLineKind::NoPools;
    ScanCursor cursor(line);
    string_span name;
    string_span sizeUnit;
    string_span usedUnit;
    double size = 0;
    double used = 0;
    // For "68G" the number takes 68 and the word after it G; fields after the used unit are not
    // read.
    if (!cursor.Word(name, WordLimit) || !cursor.FiniteDouble(size) || !cursor.Word(sizeUnit, 7) ||
        !cursor.FiniteDouble(used) || !cursor.Word(usedUnit, 7))
        return ZpoolListLineKind::Unexpected;
    uint64_t sizeFactor = 0;
    uint64_t usedFactor = 0;
    if (!TranslateUnit(sizeUnit, sizeFactor) || !TranslateUnit(usedUnit, usedFactor))
        return ZpoolListLineKind::Unexpected;
    ZfsPool result;
    result.name = name.std_str();
    result.sizeKb = static_cast<double>(sizeFactor) * size;
    result.usedKb = static_cast<double>(usedFactor) * used;
    // Guards against 0/0; with 68G and 17G the fraction is 0.25.
    if (result.sizeKb != 0)
        result.usedFraction = result.usedKb / result.sizeKb;
    // Assigned last, so a rejected line leaves the caller's pool untouched.
    pool = std::move(result);
    return ZpoolListLineKind::Pool;
}

std::vector<ZfsPoolDevice> ParseZpoolStatus(string_span poolName, std::vector<std::string> const& lines)
{
    std::vector<ZfsPoolDevice> devices;
    bool inConfig = false;
    bool headerSeen = false;
    for (std::string const& raw : lines) {
        string_span const line = string_span(raw).trim(LineBlanks);
        if (!inConfig) {
            // The "config:" line only opens the section and is itself never a device.
            inConfig = line.starts_with("config:");
            continue;
        }
        if (line.empty())
            continue;
        if (line.starts_with("errors:"))
            break;
        if (!headerSeen && line.starts_with("NAME")) {
            headerSeen = true;
            continue;
        }
        if (line.starts_with(poolName) || line.starts_with("mirror") || line.starts_with("raidz1") ||
            line.starts_with("raidz2"))
            continue;
        string_span word;
        if (!ScanCursor(line).Word(word, WordLimit))
            continue;
        ZfsPoolDevice device;
        device.word = word.std_str();
        SolarisDiskName disk;
        // A word that is no disk name still makes a device, with ctdName empty.
        if (ParseSolarisDisk(word, false, disk)) {
            device.ctdName = std::move(disk.ctdName);
            device.slice = disk.slice;
            device.hasSlice = disk.hasSlice;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace Qorva
