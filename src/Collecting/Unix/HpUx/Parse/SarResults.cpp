/*
 * Turns the lines of one results file into SarResults and derives the figures to report from them.
 * ParseSarResults handles the "failed" form first; otherwise it collects disk lines until "cpu" or
 * "cat:" ends the reading. Both forms take the pass number through PassAfterDone.
 * ComputeSarDiskFigures and SarCpuBusy keep no state and work on one disk line and one idle
 * figure.
 */
#include "Collecting/Unix/HpUx/Parse/SarResults.h"

#include <set>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

bool ReadFigure(ScanCursor& cursor, double& figure)
{
    return cursor.FiniteDouble(figure) && figure >= 0;
}

// The device is set only after all seven figures have read. On false some figures may already be
// filled, so the caller must drop the whole disk.
bool ParseDiskLine(string_span line, SarDiskLine& disk)
{
    ScanCursor cursor(line);
    string_span device;
    if (!cursor.Word(device, 127))
        return false;
    for (double& figure : disk.figures)
        if (!ReadFigure(cursor, figure))
            return false;
    disk.device = device.std_str();
    return true;
}

// The number on the line after "done", which follows the idle line (or stands in its place when
// sar printed none); 0 without one.
uint64_t PassAfterDone(std::vector<std::string> const& lines, size_t from)
{
    // Only two lines are tried for "done". With "cpu", "87", "done", "12" the search starts at
    // "87", finds "done" next and returns 12.
    for (size_t i = from; i < from + 2 && i + 1 < lines.size(); ++i) {
        if (lines[i] != "done")
            continue;
        std::string const& number = lines[i + 1];
        // Nineteen digits always fit in 64 bits, and only digits get through, so std::stoull
        // cannot throw here.
        if (number.empty() || number.size() > 19 || number.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoull(number);
    }
    return 0;
}

} // namespace

SarResults ParseSarResults(std::vector<std::string> const& lines)
{
    SarResults results;
    // A pass whose sar failed: its error line (any text, "done" too) stands where it stands.
    if (!lines.empty() && lines[0] == "failed") {
        results.sarFailed = true;
        results.sarError = lines.size() > 1 ? lines[1] : std::string();
        // Starting at index 2 skips the error line, so an error that reads "done" is not taken for
        // the marker.
        results.pass = PassAfterDone(lines, 2);
        return results;
    }
    std::set<std::string> seen;
    for (size_t i = 0; i < lines.size(); ++i) {
        string_span const line = lines[i];
        if (line.starts_with("cat:"))
            break;
        if (line.starts_with("cpu")) {
            // Set before the idle line is looked at, so the disks count as complete even when the
            // idle figure is missing or does not read.
            results.disksComplete = true;
            if (i + 1 < lines.size() && !string_span(lines[i + 1]).starts_with("cat:")) {
                ScanCursor cursor(lines[i + 1]);
                double idle = 0;
                if (ReadFigure(cursor, idle)) {
                    results.idle = idle;
                    results.idleKnown = true;
                } else {
                    results.notes.push_back({SarNoteKind::UnexpectedCpuLine, lines[i + 1]});
                }
            }
            results.pass = PassAfterDone(lines, i + 1);
            break;
        }
        SarDiskLine disk;
        if (!ParseDiskLine(line, disk)) {
            results.notes.push_back({SarNoteKind::UnexpectedDiskLine, lines[i]});
            // The device is not put in seen, so a later line for it that does read is still kept;
            // the device is then in both lists.
            string_span device;
            if (ScanCursor(line).Word(device, 127))
                results.unreadDevices.push_back(device.std_str());
            continue;
        }
        // The set copies the name before the disk is moved away. A repeated device fails the
        // insert and its line is dropped.
        if (seen.insert(disk.device).second)
            results.disks.push_back(std::move(disk));
    }
    return results;
}

SarDiskFigures ComputeSarDiskFigures(SarDiskLine const& line)
{
    SarDiskFigures figures;
    double const readIops = line.figures[2];
    double const writeIops = line.figures[3];
    double const blocks = line.figures[4];
    double const total = readIops + writeIops;
    if (!(blocks > 0) || !(total > 0))
        return figures;
    figures.readIops = readIops;
    figures.writeIops = writeIops;
    // With 30 r/s, 10 w/s and 400 blks/s, reads get 300 blocks and writes 100.
    figures.readBlocksPerSecond = blocks * readIops / total;
    figures.writeBlocksPerSecond = blocks * (1 - readIops / total);
    // sar gives one service time for both directions, so each direction with I/Os gets the same
    // value. The same test keeps the sizes below from dividing by zero.
    figures.readLatency = readIops > 0 ? line.figures[6] : 0;
    figures.readSize = readIops > 0 ? figures.readBlocksPerSecond / readIops : 0;
    figures.writeLatency = writeIops > 0 ? line.figures[6] : 0;
    figures.writeSize = writeIops > 0 ? figures.writeBlocksPerSecond / writeIops : 0;
    figures.queueDepth = line.figures[1];
    return figures;
}

double SarCpuBusy(double idle)
{
    // An idle of 87 gives 13; one above 100 gives 0 rather than a negative load.
    return idle < 100 ? 100 - idle : 0;
}

} // namespace Qorva
