// HpUxStubs: stub programs that print recorded HP-UX output (ioscan, diskinfo, scsimgr,
// vgdisplay, sar, swapinfo, cprop, swlist, domainname, hostname, uname), to lead the PATH of a
// real POSIX shell that plays an HP-UX host. Real awk, sort, grep and the shell's own job
// control do the rest.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "Support/TestFiles.h"

namespace Qorva::Test {

// The stub programs and the recorded texts they print, in a folder of their own.
class HpUxStubs
{
public:
    // `scale`: the sampler's 120 seconds last 120/scale seconds.
    explicit HpUxStubs(int scale);
    ~HpUxStubs();

    std::string const& Folder() const { return _folder.Path(); }
    // Replaces what a stub prints: "ioscan", "diskinfo.disk3", "scsimgr.disk3", "vgdisplay",
    // "sar-d", "sar-u", "swapinfo", "cprop", "swlist". Without its diskinfo text a disk prints
    // nothing at all; without its scsimgr text the query prints scsimgr's ERROR line.
    void Text(std::string const& name, std::string const& text);
    // The stubs run on a host in the PID namespace of `member` (one of this machine's processes,
    // such as the loopback sshd): the ids they record are that namespace's.
    void RunInPidNamespaceOf(pid_t member) { _namespaceMember = member; }
    // This machine's ids of the sar stubs' processes that are still there, and of the loops that
    // ran them; recorded ids a namespace no longer numbers are left out.
    std::vector<int> SarPids() const;
    std::vector<int> LoopPids() const;
    // For a failure's message: the ids the stubs recorded, and each process of the namespace
    // (the machine's id, the namespace's, its state and command line).
    std::string Described() const;
    // Ends every stub process still running (a safety net for failed tests).
    void KillLeftovers() const;

private:
    std::vector<int> MachinePids(std::string const& path) const;

    TemporaryDirectory _folder{"hpux-stubs"};
    pid_t _namespaceMember = 0;
};

// Whether the process still runs (a zombie counts as ended).
bool ProcessRuns(int pid);

} // namespace Qorva::Test
