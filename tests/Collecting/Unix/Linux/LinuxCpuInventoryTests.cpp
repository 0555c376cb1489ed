// The CPU, memory and domain inventory of Linux hosts, and the guests of Xen and KVM hosts: from
// recorded hosts (their files and tool answers) and from this machine itself.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "Collecting/Unix/Linux/LinuxCpuInventory.h"
#include "Collecting/Unix/Linux/LinuxHostTesting.h"
#include "Collecting/Unix/Xen/XenHostInventory.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

// Runs the Linux inventory functions over recorded files and command answers, and checks what they
// put into machine. A test records a folder, opens it with Host, takes a Context and calls the
// functions. GetLinuxCpuInfo also looks for Xen and KVM guests, and the Xen step sets isXenHost,
// which makes the memory step keep the hypervisor's figure. The last test compares this machine
// with its own tools. CpuinfoOf builds a cpuinfo text: a null argument leaves its line out, and
// the two characters of physicalIds alternate, so "00" is one socket and "01" two.
std::string CpuinfoOf(int processors, char const* physicalIds, char const* model, char const* cores, char const* mhz)
{
    std::ostringstream text;
    for (int i = 0; i < processors; ++i) {
        text << "processor\t: " << i << "\n";
        if (model != nullptr)
            text << "model name\t: " << model << "\n";
        if (physicalIds != nullptr)
            text << "physical id\t: " << physicalIds[i % 2] << "\n";
        if (cores != nullptr)
            text << "cpu cores\t: " << cores << "\n";
        if (mhz != nullptr)
            text << "cpu MHz\t\t: " << mhz << "\n";
        text << "\n";
    }
    return text.str();
}

class LinuxCpuInventoryTest : public LinuxHostTest
{
};

TEST_F(LinuxCpuInventoryTest, SocketsCoresAndClockSpeedFromCpuinfo)
{
    struct Case
    {
        char const* name;
        std::string cpuinfo;
        // Without physical ids the sockets follow from entries and cores: 8 entries of 4 cores are
        // 2 sockets. 2 entries of 4 cores do not fill one, so the result is one socket with one
        // core and a trace line. Without a cores line each entry is a socket of one core.
        int sockets;
        uint32_t cores;
        // The higher of the model's GHz and the MHz line counts: 2.80GHz beats 1200 MHz, and 3400
        // MHz beats 2.40GHz. A model without a GHz figure leaves the MHz line, here 1.2.
        double ghz;
        char const* logged;
    } const cases[] = {
        {"model GHz above MHz", CpuinfoOf(2, "00", "Intel(R) Xeon(R) CPU @ 2.80GHz", "2", "1200.000"), 1, 2, 2.8,
         nullptr},
        {"no GHz in the model", CpuinfoOf(2, "00", "AMD EPYC", "2", "1200.000"), 1, 2, 1.2,
         "Unable to parse CPU description to get the clock speed: AMD EPYC"},
        {"MHz above model GHz", CpuinfoOf(2, "00", "Xeon @ 2.40GHz", "2", "3400.000"), 1, 2, 3.4, nullptr},
        {"8 entries of 4 cores", CpuinfoOf(8, nullptr, "X 3.0GHz", "4", nullptr), 2, 4, 3.0, nullptr},
        {"4 entries of 4 cores", CpuinfoOf(4, nullptr, "X 3.0GHz", "4", nullptr), 1, 4, 3.0, nullptr},
        {"2 entries of 4 cores", CpuinfoOf(2, nullptr, "X 3.0GHz", "4", nullptr), 1, 1, 3.0,
         "Cores per socket is greater than number of sockets."},
        {"no cores line", CpuinfoOf(4, nullptr, "X 3.0GHz", nullptr, nullptr), 4, 1, 3.0, nullptr},
        {"two physical ids", CpuinfoOf(16, "01", "X 3.0GHz", "1", nullptr), 2, 1, 3.0, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so the difference is the index of the case and gives each one
        // its own folder.
        std::string const folder = root.Path() + "/" + std::to_string(&c - cases);
        RecordedHostFolder(folder).File("/proc/cpuinfo", c.cpuinfo);
        Host(folder);
        LinuxHostContext context = Context();
        GetLinuxCpuInfo(context);
        ASSERT_EQ(machine->_Cpus.Count(), c.sockets);
        for (int i = 0; i < machine->_Cpus.Count(); ++i) {
            EXPECT_EQ(machine->_Cpus[i]->_Cores, c.cores);
            EXPECT_DOUBLE_EQ(machine->_Cpus[i]->_ClockGHz, c.ghz);
        }
        // Null means that the trace is not checked, not that it must be empty.
        if (c.logged != nullptr) {
            EXPECT_GE(LogCount(c.logged), 1);
        }
        EXPECT_FALSE(machine->_HostsVMs);
    }
}

// A collector started under a German locale still reads "2.80" and "1200.500" as decimals.
TEST_F(LinuxCpuInventoryTest, NumbersReadInTheCLocaleUnderAGermanOne)
{
    RecordedHostFolder(root.Path()).File("/proc/cpuinfo", CpuinfoOf(2, "00", "Xeon @ 1.20GHz", "2", "1200.500"));
    Host(root.Path());
    // Copied into a string because a later setlocale may overwrite the text it returned.
    std::string const previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps makes the locale";
    LinuxHostContext context = Context();
    GetLinuxCpuInfo(context);
    // Put back before the checks, so a failing ASSERT does not leave later tests with the German
    // locale.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(machine->_Cpus.Count(), 1);
    // The MHz line wins with 1200.5 / 1000. Read with a decimal comma, the number would stop at
    // the point and give 1.2.
    EXPECT_DOUBLE_EQ(machine->_Cpus[0]->_ClockGHz, 1.2005);
}

TEST_F(LinuxCpuInventoryTest, WithoutModelNameOnlyTheFormatErrorAndNoGuestSearch)
{
    RecordedHostFolder(root.Path()).File("/proc/cpuinfo", "processor\t: 0\ncpu cores\t: 2\n");
    Host(root.Path());
    LinuxHostContext context = Context();
    GetLinuxCpuInfo(context);
    EXPECT_EQ(machine->_Cpus.Count(), 0);
    EXPECT_EQ(LogCount("Unexpected format of '/proc/cpuinfo' file."), 1);
    // The search for guests asks for virsh, so no command naming it means the search was not
    // begun.
    for (std::string const& command : host->CommandLog())
        EXPECT_EQ(command.find("virsh"), std::string::npos) << command;
}

TEST_F(LinuxCpuInventoryTest, MemoryAndDomain)
{
    // MemTotal is not the first line, so it has to be found by its name. Of the two domain lines
    // the first counts, and (none) is kept as it stands.
    RecordedHostFolder(root.Path())
        .File("/proc/meminfo", "MemFree:  100 kB\nMemTotal:       16330756 kB\n")
        .Command("domainname", {"(none)", "second"});
    Host(root.Path());
    LinuxHostContext context = Context();
    GetLinuxMemoryInfo(context);
    GetLinuxDomain(context);
    EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB, 16330756.0);
    EXPECT_EQ(Text(machine->GetDomain()), "(none)");

    // A Xen host's memory came from the hypervisor.
    isXenHost = true;
    // A value that the recorded meminfo would replace, so a read that should be skipped shows.
    machine->_PhysicalMemoryKB = 5.0;
    GetLinuxMemoryInfo(context);
    EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB, 5.0);
}

TEST_F(LinuxCpuInventoryTest, AnUnreadableMeminfoLeavesTheMemoryAndSaysWhyExceptWhileClosing)
{
    RecordedHostFolder(root.Path()).File("/proc/other", "");
    Host(root.Path());
    LinuxHostContext context = Context();
    machine->_PhysicalMemoryKB = 7.0;
    // While the host is closing, a failed read leaves the figure alone just as it does otherwise,
    // but without a trace line.
    host->SetClosing();
    GetLinuxMemoryInfo(context);
    EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB, 7.0);
    EXPECT_EQ(LogCount("Failed to open /proc/meminfo"), 0);

    // A failed read is no size of 0 KB: whatever the machine held stays, and the trace says why.
    struct Case
    {
        char const* name;
        // Null records no meminfo at all.
        char const* meminfo;
        char const* logged;
    } const cases[] = {
        {"missing", nullptr, "Failed to open /proc/meminfo"},
        // What a remote cat that was refused leaves in the file's place.
        {"a complaint in its place", "cat: /proc/meminfo: Permission denied\n",
         "Failed to read the physical memory: /proc/meminfo has no MemTotal line."},
    };
    for (Case const& c : cases) {
        TemporaryDirectory folder("linuxcpu-meminfo");
        RecordedHostFolder recorded(folder.Path());
        recorded.File("/proc/other", "");
        if (c.meminfo != nullptr)
            recorded.File("/proc/meminfo", c.meminfo);
        Host(folder.Path());
        // Cleared per case, so the count of 1 below is this case's own.
        state.Trace().Clear();
        // Taken anew after Host, which has set up another host and machine for this case.
        LinuxHostContext open = Context();
        machine->_PhysicalMemoryKB = 7.0;
        GetLinuxMemoryInfo(open);
        EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB, 7.0) << c.name;
        EXPECT_EQ(LogCount(c.logged), 1) << c.name;
    }
}

// The recorded commands have to equal the ones the inventory sends, so a change of a command there
// must be made here too. The two filters leave out snapshots and the control domain.
constexpr char const* VmList = "xe vm-list params=uuid,resident-on,name-label,VCPUs-max,memory-actual,power-state "
                               "is-a-snapshot=false is-control-domain=false";
// Writes the host names one per line and gives the number of the line that holds this host.
// XenHost answers 2, which picks the second entry of h-other,h-local.
constexpr char const* HostPosition =
    "xe host-list params=name-label --minimal | awk '{gsub(\",\", \"\\n\", $1); print $1}' | grep -n -w $(hostname) "
    "| awk -F ':' '{ print $1 }'";

// sudo -S reads the password from standard input, so it is piped in. Tests that record such
// commands set sudo.withPassword.
std::string Sudo(std::string const& command)
{
    return "printf '%s\\n' 'pw' | sudo -S " + command;
}

// Records a Xen host whose own uuid is h-local, with the guests given in vmList. The first line of
// xl info comes with sudo's prompt in front, which the parser has to cope with. The disk answer
// lists size and use in turn, and its fifth line is left without a partner.
RecordedHostFolder XenHost(std::string const& path, std::vector<std::string> const& vmList)
{
    RecordedHostFolder folder(path);
    folder.Command(Sudo("xl info"), {"[sudo] password for u: host                   : xen1", "nr_cpus                : 16",
                                     "cores_per_socket       : 4", "threads_per_core       : 2",
                                     "cpu_mhz                : 2394", "total_memory           : 65536"})
        .Command("cat /proc/cpuinfo | grep 'model name' | awk -F':' '{ print $2 }'", {" Xeon E5"})
        .Command(Sudo("xe host-list params=uuid --minimal"), {"h-other,h-local"})
        .Command(Sudo(HostPosition), {"2"})
        .Command(Sudo(VmList), vmList)
        .Command(Sudo("xe vm-disk-list vdi-params uuid=vm-1 | grep 'virtual-size\\|physical-utilisation' | awk -F': ' "
                      "'{ print $2 }'"),
                 {"10737418240", "2147483648", "1073741824", "1073741824", "5"});
    return folder;
}

TEST_F(LinuxCpuInventoryTest, XenHostFromTheHypervisorWithItsResidentGuests)
{
    // vm-1 runs on this host and vm-2 belongs to h-other. The two blank lines at the end must not
    // count as another guest.
    XenHost(root.Path(), {"uuid ( RO)           : vm-1", "     name-label ( RW): web:01", "    power-state ( RO): running",
                          "    resident-on ( RO): h-local", "      VCPUs-max ( RW): 2",
                          "  memory-actual ( RO): 4294967296", "", "uuid ( RO)           : vm-2",
                          "     name-label ( RW): db", "    power-state ( RO): halted", "    resident-on ( RO): h-other",
                          "", ""});
    sudo.withPassword = true;
    Host(root.Path());
    LinuxHostContext context = Context();
    // The CPU step comes first because it finds the hypervisor. The memory step then has to keep
    // the figure already set, although no meminfo is recorded.
    GetLinuxCpuInfo(context);
    GetLinuxMemoryInfo(context);

    EXPECT_TRUE(isXenHost);
    // 16 CPUs / (4 cores * 2 threads) = 2 sockets.
    ASSERT_EQ(machine->_Cpus.Count(), 2);
    EXPECT_EQ(machine->_Cpus[0]->_Cores, 4u);
    EXPECT_DOUBLE_EQ(machine->_Cpus[0]->_ClockGHz, 2.394);
    // awk splits at the colon, so the blank behind it stays in the description.
    EXPECT_EQ(Text(machine->_Cpus[0]->_Description), " Xeon E5");
    // xl info gives megabytes: 65536 * 1024 = 67108864 KB.
    EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB, 67108864.0);
    EXPECT_EQ(xenTotalMemoryMB, 65536u);
    EXPECT_EQ(xenCpuCount, 16);
    ASSERT_EQ(machine->_CustomValues.Count(), 1);
    EXPECT_EQ(Text(machine->_CustomValues[0]->GetName()), "NumCpuThreads");
    EXPECT_EQ(Text(machine->_CustomValues[0]->GetValue()), "16");

    // Counts the records of the whole list; the guest on the other host is dropped afterwards.
    EXPECT_EQ(LogCount("2 total VMs returned"), 1);
    ASSERT_EQ(machine->_GuestVms.Count(), 1);
    GuestVm const& guest = *machine->_GuestVms[0];
    // The name ends at its own colon, so web:01 becomes web.
    EXPECT_EQ(Text(guest._Name), "web");
    EXPECT_EQ(Text(guest._Uid), "vm-1");
    EXPECT_TRUE(guest._Running);
    EXPECT_EQ(guest._VCpus, 2);
    EXPECT_EQ(guest._Memory, 4294967296u);
    // 10737418240 + 1073741824 bytes are 10240 + 1024 MB. The use is 2048 + 1024 MB, and the
    // unpaired fifth line adds nothing.
    EXPECT_EQ(guest._DiskSizeMB, 11264u);
    EXPECT_EQ(guest._DiskUsedMB, 3072u);
    EXPECT_TRUE(machine->_HostsVMs);
    EXPECT_EQ(LogCount("Xen VM web has 2 vdisks"), 1);
}

TEST_F(LinuxCpuInventoryTest, OneBadXenRecordMeansNoGuests)
{
    struct Case
    {
        char const* name;
        // In the first case vm-1 is complete and on this host, yet it is dropped along with the
        // bad vm-3.
        std::vector<std::string> vmList;
        char const* logged;
    } const cases[] = {
        {"missing resident-on",
         {"uuid ( RO): vm-1", "name-label ( RW): web", "power-state ( RO): running", "resident-on ( RO): h-local", "",
          "uuid ( RO): vm-3", "name-label ( RW): x", "power-state ( RO): running"},
         "XenVm is missing host UUID"},
        {"field before the first uuid",
         {"name-label ( RW): web", "uuid ( RO): vm-1", "name-label ( RW): web", "power-state ( RO): running",
          "resident-on ( RO): h-local"},
         "Unexpected line in XenVmList parsing: name-label ( RW): web"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const folder = root.Path() + "/" + std::to_string(&c - cases);
        XenHost(folder, c.vmList);
        sudo.withPassword = true;
        Host(folder);
        LinuxHostContext context = Context();
        // The host still counts as a Xen host when its guest list cannot be parsed.
        EXPECT_TRUE(CheckXenServer(context));
        EXPECT_EQ(machine->_GuestVms.Count(), 0);
        EXPECT_FALSE(machine->_HostsVMs);
        EXPECT_GE(LogCount(c.logged), 1);
        EXPECT_GE(LogCount("Failed to parse the Xen GuestVMs"), 1);
        // The sockets come from xl info, so the bad guest list does not touch them.
        EXPECT_EQ(machine->_Cpus.Count(), 2);
    }
}

// The word printed last tells the outcome; which may print its path in a line before it, as the
// first KVM test records.
constexpr char const* WhichVirsh = "if eval which virsh; then echo ISINSTALLED; else echo ISNOTINSTALLED; fi";

// awk keeps the values without their labels, so the position gives the meaning: name, state, CPUs,
// maximum memory, used memory.
std::string DomInfo(std::string const& uuid)
{
    return Sudo("virsh --readonly dominfo " + uuid +
                " | grep 'Name\\|State\\|CPU(s):\\|Used memory\\|Max memory' | awk -F':' '{ print $2 }'");
}

// Prints the first column, so the heading Target comes along and must not be taken for a disk.
std::string DomBlkList(std::string const& uuid)
{
    return Sudo("virsh --readonly domblklist " + uuid + " | awk '{ print $1}'");
}

TEST_F(LinuxCpuInventoryTest, KvmGuestsFromVirsh)
{
    // xl info cannot run, so the search goes on to KVM. The uuid list has sudo's prompt in its
    // first line and a blank line to skip. Of the disks of a-1, hda and sda have no recorded
    // answer and must not be asked about. The name with a semicolon must reach the shell quoted,
    // as a single word, or touch would run as a command of its own.
    RecordedHostFolder(root.Path())
        .File("/proc/cpuinfo", CpuinfoOf(2, "00", "X 3.0GHz", "2", nullptr))
        .CannotRun(Sudo("xl info"))
        .Command(WhichVirsh, {"/usr/bin/virsh", "ISINSTALLED"})
        .Command(Sudo("virsh --readonly list --all --uuid"), {"[sudo] password for u: a-1", "", "b-2", "c-3"})
        .Command(DomInfo("a-1"), {" web ", " running", " 2", " 2 GiB", " 2048 MiB"})
        .Command(DomInfo("b-2"), {" db", " shut off", " 4", " 8 pages", " 1048576 kib"})
        .Command(DomInfo("c-3"), {"  "})
        .Command(DomBlkList("a-1"), {"Target", "vda", "hda", "sda", "vda;touch q"})
        .Command(DomBlkList("b-2"), {})
        .Command(DomBlkList("c-3"), {})
        .Command("virsh --readonly domblkinfo a-1 vda | awk -F':' '{ print $2 }'", {" 10737418240", " 2147483648"})
        .Command("virsh --readonly domblkinfo a-1 'vda;touch q' | awk -F':' '{ print $2 }'",
                 {" 1073741824", " 2147483648"});
    sudo.withPassword = true;
    Host(root.Path());
    LinuxHostContext context = Context();
    GetLinuxCpuInfo(context);

    // c-3 answered with a blank line and gives no guest.
    ASSERT_EQ(machine->_GuestVms.Count(), 2);
    GuestVm const& web = *machine->_GuestVms[0];
    EXPECT_EQ(Text(web._Uid), "a-1");
    EXPECT_EQ(Text(web._Name), "web");
    EXPECT_TRUE(web._Running);
    EXPECT_EQ(web._VCpus, 2);
    // 2 GiB and 2048 MiB are the same 2147483648 bytes, so both units have to be understood.
    EXPECT_EQ(web._Memory, 2147483648u);
    EXPECT_EQ(web._MemoryUsed, 2147483648u);
    EXPECT_EQ(web._DiskSizeMB, 10240u + 1024u);
    // The second disk claims 2048 MB in use but is 1024 MB large, so it counts with its size.
    EXPECT_EQ(web._DiskUsedMB, 2048u + 1024u);
    GuestVm const& db = *machine->_GuestVms[1];
    EXPECT_FALSE(db._Running);
    // A unit that is not known gives 0 and a trace line, and the guest is kept.
    EXPECT_EQ(db._Memory, 0u);
    // 1048576 * 1024 bytes; the unit is accepted in lower case.
    EXPECT_EQ(db._MemoryUsed, 1073741824u);
    EXPECT_EQ(LogCount("Unexpected KVM virtual machine memory format: 8 pages"), 1);
    EXPECT_TRUE(machine->_HostsVMs);
    // Fails when the inventory sent a command that the folder has no answer for, such as a query
    // for hda.
    for (std::string const& command : host->CommandLog())
        EXPECT_EQ(command.find("(unrecorded)"), std::string::npos) << command;
}

TEST_F(LinuxCpuInventoryTest, KvmErrorLineOrNoVirshLeavesTheHostUnmarked)
{
    // The guest before the error line is still read, with an answer that breaks off after the CPU
    // count. The error line then keeps _HostsVMs from being set.
    RecordedHostFolder(root.Path())
        .File("/proc/cpuinfo", CpuinfoOf(2, "00", "X 3.0GHz", "2", nullptr))
        .Command(WhichVirsh, {"ISINSTALLED"})
        .Command(Sudo("virsh --readonly list --all --uuid"), {"a-1", "error: failed to connect"})
        .Command(DomInfo("a-1"), {"web", "running", "1"})
        .Command(DomBlkList("a-1"), {});
    sudo.withPassword = true;
    Host(root.Path());
    LinuxHostContext context = Context();
    GetLinuxCpuInfo(context);
    EXPECT_EQ(machine->_GuestVms.Count(), 1);
    EXPECT_FALSE(machine->_HostsVMs);

    std::string const none = root.Path() + "/none";
    // No answer for the virsh check is recorded here, which has to count as virsh not being
    // installed.
    RecordedHostFolder(none).File("/proc/cpuinfo", CpuinfoOf(2, "00", "X 3.0GHz", "2", nullptr));
    Host(none);
    LinuxHostContext live = Context();
    GetLinuxCpuInfo(live);
    EXPECT_EQ(machine->_GuestVms.Count(), 0);
    for (std::string const& command : host->CommandLog())
        EXPECT_EQ(command.find("virsh --readonly"), std::string::npos) << command;
}

// This machine: sockets, cores and model against lscpu, the speed against /proc/cpuinfo, the
// memory and the domain name.
std::string CommandOutput(char const* command)
{
    std::string output;
    FILE* pipe = popen(command, "r");
    // A pipe that cannot be opened gives an empty string, which the callers see as a failed
    // comparison or a failed conversion.
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    // Drops the newlines at the end, as the shell's own command substitution does.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

TEST_F(LinuxCpuInventoryTest, ThisMachineAgreesWithItsOwnTools)
{
    Host("");
    LinuxHostContext context = Context();
    GetLinuxDomain(context);
    GetLinuxCpuInfo(context);
    GetLinuxMemoryInfo(context);

    EXPECT_EQ(Text(machine->GetDomain()), CommandOutput("domainname | head -n1"));
    ASSERT_GT(machine->_Cpus.Count(), 0);
    // Counts the distinct socket numbers that lscpu lists for its CPUs.
    EXPECT_EQ(std::to_string(machine->_Cpus.Count()),
              CommandOutput("lscpu -p=SOCKET | grep -v '^#' | sort -u | wc -l"));
    EXPECT_EQ(std::to_string(machine->_Cpus[0]->_Cores),
              CommandOutput("lscpu | awk -F: '/^Core\\(s\\) per socket/ { print $2 + 0 }'"));
    EXPECT_EQ(Text(machine->_Cpus[0]->_Description),
              CommandOutput("lscpu | awk -F: '/^Model name/ { sub(/^ +/, \"\", $2); print $2 }'"));
    // Takes the last MHz line; adding 0 makes awk print 0 when there is none, so stod still gets a
    // number.
    double const mhz = std::stod(CommandOutput("awk -F: '/^cpu MHz/ { v = $2 } END { print v + 0 }' /proc/cpuinfo"));
    // The clock changes between two reads and the model's GHz may be higher, so this is a lower
    // bound with 1 MHz to spare.
    EXPECT_GE(machine->_Cpus[0]->_ClockGHz, mhz / 1000.0 - 0.001);
    EXPECT_DOUBLE_EQ(machine->_PhysicalMemoryKB,
                     std::stod(CommandOutput("awk '/^MemTotal:/ { print $2 }' /proc/meminfo")));
    // Guest queries would follow if virsh were installed, so the test expects a machine without
    // it.
    for (std::string const& command : host->CommandLog())
        EXPECT_EQ(command.find("virsh --readonly"), std::string::npos) << command;
}

} // namespace
} // namespace Qorva::Test
