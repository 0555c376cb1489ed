// XlInfo: the Xen host's hypervisor facts.
#include "Collecting/Unix/Linux/Parse/XlInfo.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

XlInfoListing ParseXlInfo(std::vector<std::string> const& lines)
{
    XlInfoListing listing;
    // Ties each key to the field it fills. Exactly one of the two pointers is set, and the parsing
    // below relies on that to choose the width.
    struct Key
    {
        const char* name;
        uint32_t* narrow;
        uint64_t* wide;
    } const keys[] = {
        {"nr_cpus", &listing.nrCpus, nullptr},
        {"cores_per_socket", &listing.coresPerSocket, nullptr},
        {"threads_per_core", &listing.threadsPerCore, nullptr},
        {"cpu_mhz", &listing.cpuMhz, nullptr},
        {"total_memory", nullptr, &listing.totalMemory},
    };
    for (std::string const& text : lines) {
        string_span line(text);
        for (Key const& key : keys) {
            string_span const name(key.name);
            // Only the start of the line is compared, so a longer word beginning with a key
            // matches too.
            if (!line.starts_with(name))
                continue;
            // The search starts behind the key, so blanks padding the key before its ':' do not
            // matter.
            size_t const colon = line.substring(name.size()).first_index_of(":");
            if (colon != string_span::npos) {
                // Set before the number is parsed, so an unreadable value still marks the host.
                listing.isXenHost = true;
                string_span const value = line.substring(name.size() + colon + 1);
                if (key.narrow != nullptr)
                    ScanCursor(value).Unsigned32(*key.narrow);
                else
                    ScanCursor(value).Unsigned64(*key.wide);
            }
            // No key is a prefix of another, so a line can match only one, with or without a ':'.
            break;
        }
    }
    return listing;
}

XenCpuLayout DeriveXenCpuLayout(XlInfoListing const& listing)
{
    XenCpuLayout layout;
    layout.sockets = listing.nrCpus;
    // Each division is skipped for a count of 0, which would otherwise divide by zero. With 16
    // CPUs, 4 cores per socket and 2 threads per core, 16 / 4 / 2 gives 2 sockets.
    if (listing.coresPerSocket > 0)
        layout.sockets /= listing.coresPerSocket;
    if (listing.threadsPerCore > 0)
        layout.sockets /= listing.threadsPerCore;
    layout.coresPerSocket = listing.coresPerSocket;
    layout.speedGhz = listing.cpuMhz / 1000.0;
    layout.cpuThreads = listing.nrCpus;
    layout.totalMemoryMB = listing.totalMemory;
    // Widened to double before multiplying, so a large figure cannot wrap in 64-bit arithmetic.
    layout.physicalMemoryKB = static_cast<double>(listing.totalMemory) * 1024.0;
    return layout;
}

} // namespace Qorva
