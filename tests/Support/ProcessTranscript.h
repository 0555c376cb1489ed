// ProcessTranscript: a recorded Linux host with `count` processes (ids 1..count) for the process
// inventory: "getconf PAGESIZE" 4096, the /proc listing, and one stage-2 answer per batch of 500.
// Most processes have small counters; for each ranking (read bytes, write bytes, resident
// memory, CPU time) five stand out, one in each fifth of the ids, so with 5,000 processes they
// lie in five different batches and each ranking's top five is known.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Support/RecordedHostFolder.h"

namespace Qorva::Test {

class ProcessTranscript
{
public:
    enum Ranking
    {
        ReadBytes,
        WriteBytes,
        Memory,
        CpuTime,
        Rankings
    };

    struct Process
    {
        int id = 0;
        uint64_t majflt = 0, utime = 0, stime = 0, readBytes = 0, writeBytes = 0, residentPages = 0;
    };

    static constexpr uint64_t PageSize = 4096;

    explicit ProcessTranscript(int count) : _count(count)
    {
        for (int id = 1; id <= count; ++id) {
            Process p;
            p.id = id;
            p.majflt = static_cast<uint64_t>(id % 13);
            p.utime = static_cast<uint64_t>(id % 3);
            p.stime = static_cast<uint64_t>(id % 2);
            p.readBytes = static_cast<uint64_t>(id % 100) * 512;
            p.writeBytes = static_cast<uint64_t>(id % 50) * 256;
            p.residentPages = static_cast<uint64_t>(id % 97);
            _processes.push_back(p);
        }
        for (int ranking = 0; ranking < Rankings; ++ranking)
            for (int rank = 0; rank < 5; ++rank) {
                Process& p = _processes[static_cast<size_t>(Standout(static_cast<Ranking>(ranking), rank) - 1)];
                uint64_t const size = static_cast<uint64_t>(5 - rank);
                switch (ranking) {
                case ReadBytes: p.readBytes = size << 30; break;
                case WriteBytes: p.writeBytes = size << 29; break;
                case Memory: p.residentPages = size << 16; break;
                default: p.utime = size * 100000; p.stime = size * 1000; break;
                }
            }
    }

    // The id of the process of the ranking's place (0 the first).
    int Standout(Ranking ranking, int rank) const { return _count * (5 - rank) / 5 - static_cast<int>(ranking); }

    std::vector<Process> const& Processes() const { return _processes; }

    static std::string Name(int id) { return "proc" + std::to_string(id); }

    // The answers, on the folder's host.
    void Record(RecordedHostFolder& folder) const
    {
        std::vector<std::string> ids;
        std::vector<std::optional<std::vector<std::string>>> batches(1);
        for (Process const& p : _processes) {
            ids.push_back(std::to_string(p.id));
            if (!batches.back())
                batches.back().emplace();
            std::vector<std::string>& out = *batches.back();
            char stat[256];
            std::snprintf(stat, sizeof stat,
                          "%d (%s) S 1 %d %d 0 -1 4194560 500 200 %llu 3 %llu %llu 0 0 20 0 1 0 100 1000 50", p.id,
                          Name(p.id).c_str(), p.id, p.id, static_cast<unsigned long long>(p.majflt),
                          static_cast<unsigned long long>(p.utime), static_cast<unsigned long long>(p.stime));
            out.insert(out.end(), {"PROCSTAT", stat, "PROCIO", "rchar: 1", "read_bytes: " + std::to_string(p.readBytes),
                                   "write_bytes: " + std::to_string(p.writeBytes), "cancelled_write_bytes: 0",
                                   "PROCSTATM", "2000 " + std::to_string(p.residentPages) + " 10 1 0 100 0", "DONE"});
            if (p.id % 500 == 0 && p.id != _count)
                batches.emplace_back();
        }
        folder.Command("getconf PAGESIZE", {std::to_string(PageSize)})
            .Command("for f in $(ls /proc); do case $f in ''|*[!0-9]*) ;; *) echo $f; esac; done", ids)
            .Calls("re:for p in .*", batches);
    }

private:
    int _count;
    std::vector<Process> _processes;
};

} // namespace Qorva::Test
