// LoopLeftovers: what ended sampling loops, live ones and others leave in a host's /tmp, planted
// in a test's host folder before a new login, and which of them that login must have removed.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace Qorva::Test {

struct LoopLeftover
{
    char const* name;
    // Last written an hour ago (else just now), far beyond any loop's lease.
    bool old;
    enum Kind { Own, OtherUsers, Link } kind;
    bool removed;
};

inline std::vector<LoopLeftover> const& LoopLeftovers()
{
    static std::vector<LoopLeftover> const files = {
        // An ended sampler: its data file and results.
        {"ostiv.5a6b7c.tmp", true, LoopLeftover::Own, true},
        {"ostiv.5a6b7c.tmp.results", true, LoopLeftover::Own, true},
        // An ended tool's loop with its error file and a pass cut half-written.
        {"ostiv.disk.c9t9d9.0badf00d.0.tmp", true, LoopLeftover::Own, true},
        {"ostiv.disk.c9t9d9.0badf00d.0.tmp.err", true, LoopLeftover::Own, true},
        {"ostiv.disk.c9t9d9.0badf00d.0.tmp.new", true, LoopLeftover::Own, true},
        // The age reference of a login killed during its sweep.
        {"ostiv.ref.4321.0badf00d.tmp", true, LoopLeftover::Own, true},
        // A loop that wrote a moment ago.
        {"ostiv.6b7c8d.tmp", false, LoopLeftover::Own, false},
        // A live loop's file that is not rewritten (an error file, a sampler's data) beside the
        // results it rewrites every pass.
        {"ostiv.7c8d9e.tmp", true, LoopLeftover::Own, false},
        {"ostiv.7c8d9e.tmp.results", false, LoopLeftover::Own, false},
        {"ostiv.8d9e0f.tmp", true, LoopLeftover::OtherUsers, false},
        {"ostiv.9e0f1a.tmp", true, LoopLeftover::Link, false},
        // Not a loop's.
        {"ostiv.notes", true, LoopLeftover::Own, false},
    };
    return files;
}

// The file the planted link names: old, and never the sweep's.
constexpr char const* LoopLeftoverLinkTarget = "linked.tmp";

// Plants every leftover in `folder` (the host's /tmp); false when one cannot be made.
inline bool PlantLoopLeftovers(std::string const& folder)
{
    timeval const hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    std::string const target = folder + "/" + LoopLeftoverLinkTarget;
    std::ofstream(target) << "kept\n";
    if (utimes(target.c_str(), hourAgo) != 0)
        return false;
    for (LoopLeftover const& file : LoopLeftovers()) {
        std::string const path = folder + "/" + file.name;
        if (file.kind == LoopLeftover::Link) {
            if (symlink(target.c_str(), path.c_str()) != 0)
                return false;
        } else {
            std::ofstream(path) << "1\n";
            if (file.kind == LoopLeftover::OtherUsers && chown(path.c_str(), 65534, 65534) != 0)
                return false;
        }
        if (file.old && lutimes(path.c_str(), hourAgo) != 0)
            return false;
    }
    return true;
}

// What the sweep did wrong in `folder`: each file removed that had to stay or kept that had to go.
inline std::vector<std::string> LoopLeftoverFaults(std::string const& folder)
{
    std::vector<std::string> faults;
    auto const exists = [&](std::string const& name) {
        struct stat info = {};
        return lstat((folder + "/" + name).c_str(), &info) == 0;
    };
    for (LoopLeftover const& file : LoopLeftovers())
        if (exists(file.name) == file.removed)
            faults.push_back(std::string(file.name) + (file.removed ? " kept" : " removed"));
    if (!exists(LoopLeftoverLinkTarget))
        faults.push_back(std::string(LoopLeftoverLinkTarget) + " (a link's target) removed");
    return faults;
}

// Removes what PlantLoopLeftovers made.
inline void RemoveLoopLeftovers(std::string const& folder)
{
    for (LoopLeftover const& file : LoopLeftovers())
        unlink((folder + "/" + file.name).c_str());
    unlink((folder + "/" + LoopLeftoverLinkTarget).c_str());
}

} // namespace Qorva::Test
