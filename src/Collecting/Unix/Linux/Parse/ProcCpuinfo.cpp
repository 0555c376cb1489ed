// ProcCpuinfo: the CPU inventory's reading of /proc/cpuinfo.
#include "Collecting/Unix/Linux/Parse/ProcCpuinfo.h"

#include <set>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

int ParseProperty(string_span line, string_span key)
{
    if (!line.starts_with(key))
        return -1;
    // Whatever stands between key and colon is skipped, so a longer word beginning with the key
    // matches too. "cpu cores\t: 4" has its colon at 10 and gives 11, leaving " 4" as the value. A
    // colon that ends the line gives -1, as if the key were absent.
    for (size_t i = key.size(); i < line.size(); ++i)
        if (line[i] == ':')
            return i + 1 < line.size() ? static_cast<int>(i + 1) : -1;
    return -1;
}

CpuinfoListing ParseCpuinfo(std::vector<std::string> const& lines)
{
    CpuinfoListing listing;
    std::set<std::string> physicalIds;
    for (std::string const& text : lines) {
        string_span line(text);
        int at = -1;
        // Each test assigns at anew, and the branch taken uses it as the start of the value. A
        // "processor" line with nothing after the colon is not counted.
        if ((at = ParseProperty(line, "processor")) >= 0) {
            ++listing.processors;
        } else if ((at = ParseProperty(line, "model name")) >= 0) {
            if (listing.description.empty())
                listing.description = line.substring(static_cast<size_t>(at)).trim(LineBlanks).std_str();
        } else if ((at = ParseProperty(line, "physical id")) >= 0) {
            std::string id = line.substring(static_cast<size_t>(at)).std_str();
            listing.physicalIdLines.push_back(id);
            // The set drops repeats: four processor entries with ids 0, 0, 1, 1 leave two distinct
            // ids, while physicalIdLines keeps all four.
            physicalIds.insert(std::move(id));
        } else if ((at = ParseProperty(line, "cpu cores")) >= 0) {
            if (listing.coresPerSocket == 0)
                ScanCursor(line.substring(static_cast<size_t>(at))).Unsigned32(listing.coresPerSocket);
        } else if ((at = ParseProperty(line, "cpu MHz")) >= 0) {
            double mhz = 0.0;
            if (ScanCursor(line.substring(static_cast<size_t>(at))).FiniteDouble(mhz))
                listing.speedGhz = mhz / 1000.0;
        }
    }
    listing.distinctPhysicalIds = physicalIds.size();
    return listing;
}

double ParseGhzFromDescription(string_span description)
{
    size_t const unit = description.first_index_of("GHz");
    if (unit == string_span::npos)
        return 0.0;
    size_t start = unit;
    // Walks back from the unit, so "@ 2.80GHz" stops at the blank and reads "2.80". With a blank
    // before "GHz" nothing is collected, start equals unit and the result is 0.
    while (start > 0 && (ScanCursor::IsDigit(description[start - 1]) || description[start - 1] == '.'))
        --start;
    double ghz = 0.0;
    if (start == unit || !ScanCursor(description.substring(start, unit - start)).FiniteDouble(ghz))
        return 0.0;
    return ghz;
}

CpuTopology DeriveCpuTopology(CpuinfoListing const& listing)
{
    CpuTopology topology;
    // Without physical ids the processor count is only provisional. It lets the check below catch
    // a listing without processors, and is replaced at the end by a count derived from the cores.
    topology.sockets = listing.distinctPhysicalIds > 0 ? static_cast<uint32_t>(listing.distinctPhysicalIds)
                                                       : listing.processors;
    if (listing.description.empty() || topology.sockets == 0) {
        topology.formatError = true;
        topology.sockets = 0;
        return topology;
    }
    topology.speedGhz = listing.speedGhz;
    // The higher of the two figures wins: 1200 MHz in the listing and 2.80GHz in the model text
    // give 2.8.
    double const modelGhz = ParseGhzFromDescription(listing.description);
    if (modelGhz == 0.0)
        topology.clockSpeedUnparsed = true;
    else if (modelGhz > topology.speedGhz)
        topology.speedGhz = modelGhz;
    // Raised to at least 1 before the division below, which would otherwise divide by zero when no
    // core count was read.
    topology.coresPerSocket = listing.coresPerSocket == 0 ? 1 : listing.coresPerSocket;
    if (listing.distinctPhysicalIds == 0) {
        if (topology.coresPerSocket <= listing.processors) {
            // 8 processor entries with 4 cores per socket give 2 sockets. The branch condition
            // keeps the quotient at 1 or more, and a remainder is dropped, so 6 entries with 4
            // cores give 1.
            topology.sockets = listing.processors / topology.coresPerSocket;
        } else {
            topology.coresExceedProcessors = true;
            topology.coresPerSocket = 1;
            topology.sockets = 1;
        }
    }
    return topology;
}

} // namespace Qorva
