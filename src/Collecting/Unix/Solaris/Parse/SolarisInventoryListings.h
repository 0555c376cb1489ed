// SolarisInventoryListings: the inventory figures of a Solaris host from its tools' whole
// output, each tool run alone: "kstat -m cpu_info" (sockets, cores, clock, brand) and "pkginfo"
// (the application packages).
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The distinct second fields of the kstat lines that hold `statistic` ("chip_id", "core_id",
// "clock_MHz", "brand"), in byte order; a line with one field gives an empty one.
std::vector<std::string> KstatValues(std::vector<std::string> const& lines, std::string const& statistic);

// The application packages: of each line that holds "application", the fields after the first
// two (category and instance), after two blanks where those were; distinct, in byte order. A
// line with nothing after those two gives none.
std::vector<std::string> PkginfoApplications(std::vector<std::string> const& lines);

} // namespace Qorva
