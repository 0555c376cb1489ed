/*
 * Writes a folder of small shell scripts named after HP-UX commands, most of which print a data
 * file from the same folder when run. The constructor creates scripts and default texts; rewriting
 * a text later changes what the next run prints, without touching the script. The sar script also
 * appends its own process id and its parent's to two files, which are the only link back from the
 * shell's background jobs to this class. Those ids are read back, translated to the machine's
 * numbering where the stubs run in a process namespace, and used to report on or kill what still
 * runs.
 */
#include "HpUxStubs.h"

#include "Support/ProcessTable.h"
#include "Support/Subprocess.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>


namespace Qorva::Test {

namespace {

// Replaces the whole file. Closing before the check matters: buffered text reaches the disk only
// then, so a failed flush would otherwise go unnoticed.
void WriteFile(std::string const& path, std::string const& text, bool executable = false)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    if (executable)
        chmod(path.c_str(), 0755);
}

// A missing file gives an empty list, which is the normal case before sar has first run. Reading
// stops at the first thing that is not a number.
std::vector<int> ReadPids(std::string const& path)
{
    std::vector<int> pids;
    std::ifstream in(path);
    int pid = 0;
    while (in >> pid)
        pids.push_back(pid);
    return pids;
}

} // namespace

// `scale` must be above zero, since the sar and sleep scripts divide by it in awk: with 60, a 120
// second wait takes 2 seconds.
HpUxStubs::HpUxStubs(int scale)
{
    std::string const dir = Folder();
    auto stub = [&](std::string const& name, std::string const& body) {
        // The folder is fixed in each script as DIR, so a stub finds its data whatever directory
        // the shell is in.
        WriteFile(dir + "/" + name, "#!/bin/sh\nDIR=" + ShellWord(dir) + "\n" + body, true);
    };
    stub("ioscan", "cat \"$DIR/data.ioscan\"\n");
    // The device argument picks the text by its last path component: /dev/rdisk/disk3 reads
    // data.diskinfo.disk3.
    stub("diskinfo", "f=\"$DIR/data.diskinfo.$(basename \"$1\")\"\n"
                     "[ -f \"$f\" ] || exit 1\n"
                     "cat \"$f\"\n");
    // The device is expected as the fourth argument. Without a text for it, the complaint goes to
    // standard output and the exit status is 1.
    stub("scsimgr", "f=\"$DIR/data.scsimgr.$(basename \"$4\")\"\n"
                    "[ -f \"$f\" ] || { echo \"scsimgr: ERROR: Failed to get attribute wwid of $4\"; exit 1; }\n"
                    "cat \"$f\"\n");
    stub("vgdisplay", "cat \"$DIR/data.vgdisplay\"\n");
    // -o T N 1 records for N seconds (scaled) into T, which it creates at once as sar does; -dRf T
    // reports what T holds; -uf the CPU.
    // While data.sar-fails exists, -o prints its text on standard error and fails at once.
    stub("sar", "case \"$1\" in\n"
                "-o) if [ -e \"$DIR/data.sar-fails\" ]; then echo $PPID >> \"$DIR/data.loop.pids\"; "
                "cat \"$DIR/data.sar-fails\" >&2; exit 1; fi\n"
                "    : > \"$2\"; echo $$ >> \"$DIR/data.sar.pids\"; echo $PPID >> \"$DIR/data.loop.pids\"\n"
                "    sleep $(awk \"BEGIN { print $3 / " + std::to_string(scale) + " }\")\n"
                "    cat \"$DIR/data.sar-d\" > \"$2\" ;;\n"
                "-dRf) cat \"$2\" ;;\n"
                "-uf) cat \"$DIR/data.sar-u\" ;;\n"
                "esac\n");
    // The loop's wait after a failed sar lasts as the sampler's 120 seconds do; other sleeps are
    // the machine's own.
    stub("sleep", "if [ \"$1\" = 120 ]; then exec /bin/sleep $(awk \"BEGIN { print 120 / " + std::to_string(scale) +
                      " }\"); fi\nexec /bin/sleep \"$@\"\n");
    stub("swapinfo", "cat \"$DIR/data.swapinfo\"\n");
    stub("cprop", "cat \"$DIR/data.cprop\"\n");
    stub("swlist", "cat \"$DIR/data.swlist\"\n");
    // These three answers are fixed in the scripts, so Text() cannot change them.
    stub("domainname", "echo corp.example\n");
    stub("hostname", "echo hp1\n");
    stub("uname", "echo HP-UX\n");

    // The disks differ in shape on purpose of coverage: disk3 has a hardware path line and
    // partition devices, disk4 is a virtual disk, and disk5 lists its raw device twice.
    Text("ioscan",
         "Class     I  Lun H/W Path  Driver  S/W State   H/W Type     Health  Description\n"
         "======================================================================\n"
         "disk      2  64000/0xfa00/0x0   esdisk  CLAIMED     DEVICE       online  HP      DG146BB976\n"
         "                      0/4/1/0.0x5000c5000a1b2c3d.0x0\n"
         "                    /dev/disk/disk3      /dev/disk/disk3_p2   /dev/rdisk/disk3     /dev/rdisk/disk3_p2\n"
         "disk      3  64000/0xfa00/0x1   esdisk  CLAIMED     DEVICE       online  HP      Virtual LvDisk\n"
         "                    /dev/disk/disk4   /dev/rdisk/disk4\n"
         "disk      5  64000/0xfa00/0x2   esdisk  CLAIMED     DEVICE       online  HP      DG146BB976\n"
         "                    /dev/disk/disk5   /dev/rdisk/disk5\n"
         "                    /dev/rdisk/disk5\n"
         "disk      6  64000/0xfa00/0x3   esdisk  CLAIMED     DEVICE       online  HP      DG146BB976\n"
         "                    /dev/disk/disk6   /dev/rdisk/disk6\n");
    auto diskinfo = [&](std::string const& disk, std::string const& kb) {
        Text("diskinfo." + disk, "SCSI describe of /dev/rdisk/" + disk +
                                     ":\n             vendor: HP\n         product id: DG146BB976\n"
                                     "               type: direct access\n               size: " +
                                     kb + " Kbytes\n   bytes per sector: 512\n");
    };
    // disk4 prints no size line at all; disk6's serial query fails with ERROR.
    diskinfo("disk3", "71687369");
    diskinfo("disk5", "143374744");
    diskinfo("disk6", "4096");
    // The two ids differ only in their last two digits, so comparing a shortened id would take
    // disk3 and disk5 for one disk.
    Text("scsimgr.disk3", "0x600508b1001c4d5e8f1e2a3b4c5d6e7f\n");
    Text("scsimgr.disk5", "0x600508b1001c4d5e8f1e2a3b4c5d6e80\n");
    // Sizes follow from the extents: 4340 of 8 MB make 34720 MB, of which 982, or 7856 MB, are
    // free. The physical volume is a partition of disk3, not the whole disk.
    Text("vgdisplay", "vg_name=/dev/vg00:vg_write_access=read,write:vg_status=available:max_lv=255:pe_size=8\n"
                      "lv_name=/dev/vg00/lvol1:lv_status=available/syncd:lv_size=2048\n"
                      "pv_name=/dev/disk/disk3_p2:pv_status=available:total_pe=4340:free_pe=982\n");
    // Only the first device row of a sample carries the time; disk5's starts with blanks, so its
    // columns sit one field further left. The Average rows repeat the same figures.
    Text("sar-d", "\nHP-UX hp1 B.11.31 U ia64    12/12/26\n\n"
                  "10:00:00   device   %busy   avque   r/s   w/s  blks/s  avwait  avserv\n"
                  "10:02:00   disk3    12.00    0.50    10    30    400    1.20    4.50\n"
                  "           disk5     2.00    2.00     4     0     64    0.00    7.25\n"
                  "\n"
                  "Average    disk3    12.00    0.50    10    30    400    1.20    4.50\n"
                  "Average    disk5     2.00    2.00     4     0     64    0.00    7.25\n");
    Text("sar-u", "\nHP-UX hp1 B.11.31 U ia64    12/12/26\n\n"
                  "10:00:00    %usr    %sys    %wio   %idle\n"
                  "10:02:00       3       2       1      94\n"
                  "\n"
                  "Average        3       2       1      94\n");
    // The reserve row has dashes and a negative free value, and stops before the percentage. In
    // the memory row, 33554432 less 9876543 gives the 23677889 free.
    Text("swapinfo", "             Kb      Kb      Kb   PCT  START/      Kb\n"
                     "TYPE      AVAIL    USED    FREE  USED   LIMIT RESERVE  PRI  NAME\n"
                     "dev     4194304       0 4194304    0%       0       -    1  /dev/vg00/lvol2\n"
                     "reserve       -  832144 -832144\n"
                     "memory  33554432 9876543 23677889   29%\n");
    // Yields 16 processor entries but only two distinct locations, eight per socket, with a
    // different speed for each socket.
    std::string cprop = "[Component]: Processors\n  Processor Type: Intel(R) Itanium(R) Processor 9340\n";
    for (int socket = 0; socket < 2; ++socket)
        for (int core = 0; core < 8; ++core)
            cprop += "  Location: Cabinet 0, Blade 1, Socket " + std::to_string(socket) + "\n"
                     "  Processor Speed: " + std::string(socket == 0 ? "1600" : "1333") + " MHz\n";
    Text("cprop", cprop);
    Text("swlist", "# Initializing...\n# Contacting target \"hp1\"...\n#\n# Target:  hp1:/\n#\n\n"
                   "  OnlineDiag    B.11.31.01.03  HPUX 11.31 Support Tools Bundle\n"
                   "  PHSS_12345    1.0            patch\n");
}

// The body runs before the folder member is destroyed, so the id files can still be read here.
HpUxStubs::~HpUxStubs()
{
    KillLeftovers();
}

// Scripts read their data when they run, and sar -o copies "sar-d" only after its sleep, so a
// change made during the wait is what gets recorded. Setting "sar-fails", even to an empty text,
// switches sar -o to failing, as the script tests only that the file exists.
void HpUxStubs::Text(std::string const& name, std::string const& text)
{
    WriteFile(Folder() + "/data." + name, text);
}

// Without a namespace member the recorded ids are returned as they are. Otherwise ids without a
// positive translation are dropped, so the result can be shorter than the file.
std::vector<int> HpUxStubs::MachinePids(std::string const& path) const
{
    std::vector<int> pids = ReadPids(path);
    if (_namespaceMember <= 0)
        return pids;
    std::vector<int> machine;
    // The qualifier is needed because the method of the same name hides the free function.
    for (pid_t found : Test::MachinePids(std::vector<pid_t>(pids.begin(), pids.end()), _namespaceMember))
        if (found > 0)
            machine.push_back(found);
    return machine;
}

// Ids accumulate over runs. A run that fails through "sar-fails" adds its parent's id but not its
// own.
std::vector<int> HpUxStubs::SarPids() const
{
    return MachinePids(Folder() + "/data.sar.pids");
}

// One entry per sar -o run, so a loop that ran it three times appears three times.
std::vector<int> HpUxStubs::LoopPids() const
{
    return MachinePids(Folder() + "/data.loop.pids");
}

// Prints the ids untranslated, as the stubs wrote them; the process list below them shows both
// numberings, so the two can be matched.
std::string HpUxStubs::Described() const
{
    std::string text = "sar ids:";
    for (int pid : ReadPids(Folder() + "/data.sar.pids"))
        text += " " + std::to_string(pid);
    text += "\nids of sar's parents:";
    for (int pid : ReadPids(Folder() + "/data.loop.pids"))
        text += " " + std::to_string(pid);
    text += "\nprocesses of the namespace:\n";
    for (ProcessEntry const& process : NamespaceProcesses(_namespaceMember > 0 ? _namespaceMember : getpid())) {
        // NSpid lists a process's ids from the outer namespace to the innermost, so the last one
        // is what the stub saw as its own id.
        std::vector<long> const ids = StatusNumbers(process.pid, "NSpid:");
        std::string command = CommandLine(process.pid);
        // The kernel separates arguments with null characters, which would garble a printed
        // message.
        std::replace(command.begin(), command.end(), '\0', ' ');
        text += "  " + std::to_string(process.pid) + " " + (ids.empty() ? "?" : std::to_string(ids.back())) + " " +
                process.state + " " + std::to_string(process.parent) + " " + command.substr(0, 160) + "\n";
    }
    return text;
}

void HpUxStubs::KillLeftovers() const
{
    for (std::vector<int> const& pids : {SarPids(), LoopPids()})
        for (int pid : pids)
            if (ProcessRuns(pid)) {
                // The whole job the stub runs in: its loop, the sar it waits for.
                pid_t const group = getpgid(pid);
                // Group 1 would turn the call into kill(-1), which signals every process it may
                // reach, and the caller's own group would end the test program itself. A failed
                // getpgid gives -1 and is skipped too.
                if (group > 1 && group != getpgrp())
                    kill(-group, SIGKILL);
                // Still needed when the group was skipped; after a group kill it does no further
                // harm.
                kill(pid, SIGKILL);
            }
}

bool ProcessRuns(int pid)
{
    return !HasEnded(ProcessStat(pid));
}

} // namespace Qorva::Test
