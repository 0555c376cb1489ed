// The installed-software inventory of a Linux host: the Oracle count, the installed packages
// (stock ones left out), the graphics cards and the top processes. Every command runs without
// sudo through a runner the target makes; the parsers of Parse/ read the answers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxAppFilter.h"
#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Collecting/Unix/Linux/LinuxVariant.h"
#include "Collecting/Unix/Linux/Parse/LspciGpu.h"
#include "Collecting/Unix/Linux/Parse/PackageListing.h"
#include "Collecting/Unix/Linux/Parse/ProcessSections.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Each process script may wait this long between outputs on a slow remote host.
constexpr int ProcessScriptTimeoutSeconds = 300;

// The package commands are literal texts: the line feed inside the quotes is a real one.
constexpr char const RpmCommand[] = "rpm -qa --queryformat '%{NAME}:%{VERSION}\n'";
// Prints the same name:version shape as the rpm query, so ParsePackageLine reads both. The single
// quotes keep the shell from expanding ${Package} and ${Version} itself.
constexpr char const DpkgCommand[] = "dpkg-query -W -f='${Package}:${Version}\n'";
// Takes the second part of each category/package directory: "app-misc/foo-1.2" gives "foo-1.2",
// name and version in one word, hence a parser of its own. Without /var/db/pkg the cd fails and
// the ls is not run; the last cd puts the shell back where it was.
constexpr char const GentooCommand[] =
    "CURDIR=$PWD; cd /var/db/pkg/ && ls -d */* | awk -F'/' '{ print $2 }'; cd $CURDIR";

// A null string becomes an empty one, without its pointer being used.
std::string Text(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// The output lines of one command; none when it could not be started. `tool`, when given, is
// the command's last stage: its failure is said once per host and leaves no lines (`failed`).
// A host lacks all but one of the package tools: one that is missing is said at Info alone.
std::optional<std::vector<std::string>> RunLines(UnixTarget& target, IString const& script, int timeoutSeconds = 0,
                                                 char const* tool = nullptr, bool* failed = nullptr,
                                                 bool missingIsNormal = false)
{
    // The unique_ptr takes over the runner, so it is freed on the early return as well.
    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
    // No value means the command did not start, which callers must tell apart from an empty list.
    // `failed` is not written on this path, so test the result first.
    if (command->Script(script, timeoutSeconds, readresponse_default) != 0)
        return std::nullopt;
    std::vector<std::string> lines;
    String line;
    while (command->GetNextLine(line))
        lines.push_back(Text(line));
    // Taken after the loop has drained the output, and used while the runner still exists.
    CommandOutcome const& outcome = command->LastOutcome();
    bool toolFailed = false;
    // A tool that may be missing skips NoteToolFailure but still counts as failed. Without a tool
    // name neither branch runs and the lines are returned whatever the status was.
    if (tool != nullptr && outcome.NotFound() && missingIsNormal) {
        XTrace::Info("{0,s} is not installed on {1,s}.", FormatArgs(StaticString(tool), target.GetDisplayName()));
        toolFailed = true;
    } else if (tool != nullptr) {
        toolFailed = NoteToolFailure(target, tool, outcome);
    }
    if (failed != nullptr)
        *failed = toolFailed;
    // Whatever a failed tool printed must not reach the parsers as if it were rows.
    if (toolFailed)
        lines.clear();
    return lines;
}

// The lspci answers without the shell's complaint that lspci is missing: the shell sends it to
// the same output, past the grep and cut of the command, and it would read as a card. The
// variant tells the complaint once per host.
std::optional<std::vector<std::string>> RunLspci(LinuxVariant& variant, UnixTarget& target, IString const& script)
{
    std::optional<std::vector<std::string>> lines = RunLines(target, script);
    // The predicate also does the reporting: NoteMissingTool answers true for the complaint, and
    // that line is dropped. The list may end up empty, so callers test for that as well as for no
    // value.
    if (lines)
        std::erase_if(*lines, [&](std::string const& line) { return variant.NoteMissingTool(line); });
    return lines;
}

// The listings filter lspci through grep and cut, whose status hides lspci's: lspci runs alone
// first, and one that is missing or refuses (pcilib cannot open the bus) lists no card.
bool LspciWorks(LinuxVariant& variant, UnixTarget& target)
{
    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
    // A probe that did not start says nothing about lspci, so the listings are still tried.
    if (command->Script(StaticString("lspci"), 0, readresponse_default) != 0)
        return true;
    String line;
    // The output is of no interest here; it is read to its end before the outcome is looked at.
    while (command->GetNextLine(line)) {
    }
    CommandOutcome const& outcome = command->LastOutcome();
    // Asked before NoteToolFailure, so a missing lspci gets its own message and not the general
    // one for failures.
    if (variant.NoteMissingTool("lspci", outcome))
        return false;
    return !NoteToolFailure(target, "lspci", outcome);
}

// Adds one application per accepted row. Names known to LinuxAppFilter are dropped without a
// trace, so a parsed row does not always give an entry.
void AddApp(Machine& machine, PackageRow const& row)
{
    String const name(row.name.c_str());
    if (LinuxAppFilter::Contains(name))
        return;
    App* app = new App();
    app->_Name.Copy(name);
    app->SetVersion(String(row.version.c_str()));
    machine._InstalledApps.Add(app);
}

// Stores a card as three custom values whose keys are built from `number`. The number is what ties
// the three together and keeps cards apart, so each card of a machine needs its own.
void AddGpuCard(Machine& machine, int number, GpuCardName const& card, int64_t megabytes)
{
    String const vendor(card.vendor.c_str());
    String const model(card.model.c_str());
    XTrace::Info("GPU {0,s} {1,s} {2,s}", FormatArgs(vendor, model, FixedString("{0,n64}", FormatArgs(megabytes))));
    FixedString const vendorName(Machine::GPU_VENDOR_FORMAT, FormatArgs(number));
    FixedString const modelName(Machine::GPU_CARD_MODEL_FORMAT, FormatArgs(number));
    FixedString const memoryName(Machine::GPU_CARD_MEMORY_MB_FORMAT, FormatArgs(number));
    machine._CustomValues.Add(new CustomKeyValue(vendorName.GetPtr(), vendor, nullptr));
    machine._CustomValues.Add(new CustomKeyValue(modelName.GetPtr(), model, nullptr));
    machine._CustomValues.Add(new CustomKeyValue(memoryName.GetPtr(), megabytes));
}

// `lines` must not be empty, since its first line is quoted in the error; both callers check this.
// An unexpected size is logged but does not stop the card from being added.
int64_t GpuMegabytes(GpuMemory const& memory, std::vector<std::string> const& lines)
{
    if (memory.unexpected)
        XTrace::Error("Unexpected memory size for GPU: {0,s}", FormatArgs(String(lines.front().c_str())));
    return memory.megabytes;
}

} // namespace

// Runs the parts in a fixed order: Oracle count, packages, graphics cards, processes. A package
// command that does not start ends the inventory with false before the later parts; trouble with
// the Oracle count or the cards does not change the result, and otherwise the process step decides
// it.
bool LinuxVariant::GetInstalledApps()
{
    GetOracleProcessesCount();
    XTrace::Info("Querying installed RPM packages...");
    Machine& machine = *target->GetMachine(0);
    bool found = false;
    // A package tool that failed lists nothing: the next one is asked.
    struct PackageTool
    {
        // Must name the last stage of `script`, because the outcome is judged and reported under
        // this name.
        char const* name;
        char const* script;
    };
    // The first tool that gives a readable row ends the loop. A host with rpm installed but an
    // empty rpm database therefore goes on to dpkg-query.
    for (PackageTool const& tool : {PackageTool{"rpm", RpmCommand}, PackageTool{"dpkg-query", DpkgCommand}}) {
        std::optional<std::vector<std::string>> lines =
            RunLines(*target, StaticString(tool.script), 0, tool.name, nullptr, true);
        if (!lines) {
            XTrace::Error("Failed to run script to get installed apps.");
            return false;
        }
        for (std::string const& line : *lines) {
            PackageRow row;
            if (!ParsePackageLine(line, row))
                continue;
            // Set before the filter in AddApp, so a host whose packages are all stock ones still
            // counts as answered and no further tool is asked.
            found = true;
            AddApp(machine, row);
        }
        if (found)
            break;
    }
    if (!found) {
        // Last resort when neither tool gave a row. No tool name is passed, so the status is not
        // judged, and an empty listing is no error.
        std::optional<std::vector<std::string>> lines = RunLines(*target, StaticString(GentooCommand));
        if (!lines) {
            XTrace::Error("Failed to run gentoo script to get installed apps.");
            return false;
        }
        for (std::string const& line : *lines) {
            PackageRow row;
            if (ParseGentooPackageLine(line, row))
                AddApp(machine, row);
        }
    }
    GetGpuInfo();
    return GetRunningProcesses();
}

void LinuxVariant::GetOracleProcessesCount()
{
    XTrace::Info("Getting oracle processes count...");
    bool failed = false;
    // ps runs without a filter behind it, so the status is its own; the matching is left to
    // CountOracleMonitors.
    std::optional<std::vector<std::string>> lines = RunLines(*target, StaticString("ps -ef"), 0, "ps", &failed);
    if (!lines) {
        XTrace::Error("Failed to run script to get oracle processes count.");
        return;
    }
    // No count at all rather than a count of 0: ps said nothing about the processes.
    if (failed)
        return;
    int64_t const count = CountOracleMonitors(*lines);
    XTrace::Info("Found oracle processes {0,x64}", FormatArgs(count));
    target->GetMachine(0)->_CustomValues.Add(new CustomKeyValue(Machine::ORACLE_PROCESSES_COUNT.GetPtr(), count));
}

// Records 3D controllers when there are any, otherwise the first VGA card alone, as number 0.
// Every failure just leaves the card out.
void LinuxVariant::GetGpuInfo()
{
    XTrace::Info("Getting GPU info...");
    // The order matters: without a working lspci neither listing is run, and a true from
    // Get3DGpuInfo means the cards are dealt with.
    if (!LspciWorks(*this, *target) || Get3DGpuInfo())
        return;
    // Cutting at colons, "01:00.0 VGA compatible controller: Vendor Model" gives "01", "00.0 VGA
    // compatible controller" and " Vendor Model"; the third field is the card's name.
    std::optional<std::vector<std::string>> cards =
        RunLspci(*this, *target, StaticString("lspci | grep VGA | cut -d \":\" -f3"));
    if (!cards || cards->empty())
        return;
    // The space before "prefetchable" leaves out the "non-prefetchable" regions. From "Memory at
    // e0000000 (64-bit, prefetchable) [size=256M]" the cut at "=" leaves "256M]" for
    // ParseGpuMemory.
    std::optional<std::vector<std::string>> memory = RunLspci(
        *this, *target,
        StaticString("cardid=$(lspci | grep VGA |cut -d \" \" -f1);lspci -v -s $cardid | grep \" prefetchable\" | cut -d "
                     "\"=\" -f2"));
    // Here a card without a memory line is not recorded at all, unlike a 3D controller, which is
    // kept with 0 MB.
    if (!memory || memory->empty() || memory->front().empty())
        return;
    int64_t const megabytes = GpuMegabytes(ParseGpuMemory(memory->front()), *memory);
    GpuCardName card;
    if (!SplitGpuCardName(cards->front(), card))
        return;
    AddGpuCard(*target->GetMachine(0), 0, card, megabytes);
}

// Lists the slot ids and the names with two commands and pairs them by position. False sends the
// caller on to the VGA listing: no controller was found, or the two lists do not match.
bool LinuxVariant::Get3DGpuInfo()
{
    XTrace::Info("Checking for 3D controllers...");
    // The first word of an lspci line is the slot, such as "01:00.0", which the memory query below
    // passes to -s.
    std::optional<std::vector<std::string>> idLines =
        RunLspci(*this, *target, StaticString("lspci | grep '3D controller' | cut -d \" \" -f1"));
    std::vector<std::string> const ids = idLines ? LinesUntilEmpty(*idLines) : std::vector<std::string>();
    if (ids.empty())
        return false;
    std::optional<std::vector<std::string>> nameLines =
        RunLspci(*this, *target, StaticString("lspci | grep '3D controller' | cut -d \":\" -f3"));
    std::vector<std::string> const names = nameLines ? LinesUntilEmpty(*nameLines) : std::vector<std::string>();
    // With different lengths a name could land on the wrong slot, and names[i] could run past the
    // end of the list.
    if (ids.size() != names.size()) {
        XTrace::Error("CardIDs did not match CardNames");
        for (std::string const& id : ids)
            XTrace::Info(id);
        for (std::string const& name : names)
            XTrace::Info(name);
        return false;
    }
    Machine& machine = *target->GetMachine(0);
    for (size_t i = 0; i < ids.size(); ++i) {
        FixedString const script("lspci -v -s \"{0,s}\" | grep \" prefetchable\" | cut -d \"=\" -f2",
                                 FormatArgs(String(ids[i].c_str())));
        std::optional<std::vector<std::string>> memory = RunLspci(*this, *target, script);
        // Stays 0 when the card shows no size; the card is still added.
        int64_t megabytes = 0;
        if (memory && !memory->empty() && !memory->front().empty())
            megabytes = GpuMegabytes(ParseGpuMemory(memory->front()), *memory);
        GpuCardName card;
        // A name that does not split is skipped but keeps its number: if the second of three cards
        // fails, the others are stored as 0 and 2.
        if (SplitGpuCardName(names[i], card))
            AddGpuCard(machine, static_cast<int>(i), card, megabytes);
    }
    return true;
}

// Always gives a usable size. The kernel counts a process's memory in /proc/[pid]/statm in pages,
// so a wrong size would scale every memory figure.
uint32_t LinuxVariant::GetPageSize()
{
    std::optional<std::vector<std::string>> lines = RunLines(*target, StaticString("getconf PAGESIZE"));
    if (!lines) {
        XTrace::Error("Failed to run script to get PAGESIZE. Defaulting to 4096 bytes.");
        return 4096;
    }
    std::optional<uint32_t> size = ParsePageSize(*lines);
    if (!size) {
        XTrace::Info("Defaulting to page size of 4096 bytes.");
        return 4096;
    }
    return *size;
}

// Works in stages: page size, process ids, statistics per batch, then the choice of the top
// processes. Nothing is added to the machine until all batches have run, so a false return leaves
// its process list untouched.
bool LinuxVariant::GetRunningProcesses()
{
    XTrace::Info("Getting list of running processes...");
    // Must be set before the reader is built, which receives it in its constructor.
    pageSize = GetPageSize();
    XTrace::Info("Stage 1: Reading process ID files...");
    // The case drops empty names and those with a character other than a digit: "1234" is printed,
    // "self" and "meminfo" are not.
    std::optional<std::vector<std::string>> ids = RunLines(
        *target, StaticString("for f in $(ls /proc); do case $f in ''|*[!0-9]*) ;; *) echo $f; esac; done"),
        ProcessScriptTimeoutSeconds);
    if (!ids) {
        XTrace::Error("Failed to run script (Reading process ID files) to get running processes.");
        return false;
    }
    std::vector<std::string> const batches = BatchProcessIds(*ids);
    XTrace::Info("Stage 2: Reading performance stats for {0,n} batch(es)...", FormatArgs(static_cast<int>(batches.size())));
    // One reader serves all batches, so its rows and problems cover the whole host.
    ProcessSectionReader reader(pageSize);
    for (std::string const& batch : batches) {
        String const script(ProcessStatsScript(batch).c_str());
        std::unique_ptr<ShellCommandBase> command(target->AllocShellCommandBase().Release());
        // One batch that does not start gives up the whole sample, including the batches already
        // read.
        if (command->Script(script, ProcessScriptTimeoutSeconds, readresponse_default) != 0) {
            XTrace::Error("Failed to run script (Reading performance stats) to get running processes.");
            return false;
        }
        String line;
        while (command->GetNextLine(line))
            reader.AddLine(line);
    }
    // A malformed line is logged and does not end the sample; the rows the reader holds are still
    // used.
    for (ProcessSectionProblem const& problem : reader.Problems()) {
        char const* format = problem.kind == ProcessSectionProblem::Kind::BadStat
                                 ? "Unexpected format of /proc/[pid]/stat: {0,s}"
                                 : "Unexpected format of line /proc/[pid]/statm: {0,s}";
        XTrace::Error(format, FormatArgs(String(problem.line.c_str())));
    }
    List<RunningProcess> samples(1024);
    for (ProcessRow const& row : reader.Rows()) {
        RunningProcess* sample = new RunningProcess();
        sample->_Name.Copy(String(row.name.c_str()));
        sample->_Id = row.pid;
        sample->_PageFaults = static_cast<uint32_t>(row.pageFaults);
        sample->_CpuTime = row.cpuTime;
        sample->_Memory = row.memory;
        sample->_ReadBytes = row.readBytes;
        sample->_WriteBytes = row.writeBytes;
        samples.Add(sample);
    }
    // The top ones, copied onto the machine; the samples themselves end with this call.
    SimpleList<RunningProcess*> picked(20);
    // Needs the complete sample list, so it comes after the loop. `picked` holds plain pointers to
    // the samples and must not be used once that list is gone.
    RunningProcess::CalculateAndSort(samples, picked);
    Machine& machine = *target->GetMachine(0);
    for (RunningProcess* sample : picked) {
        // The machine outlives the samples, so it gets objects of its own. The process id and the
        // raw CPU time are not carried over.
        RunningProcess* copy = new RunningProcess();
        copy->_CpuPercentage = sample->_CpuPercentage;
        copy->_Memory = sample->_Memory;
        copy->_Name = sample->_Name;
        copy->_PageFaults = sample->_PageFaults;
        copy->_ReadBytes = sample->_ReadBytes;
        copy->_WriteBytes = sample->_WriteBytes;
        machine._RunningProcesses.Add(copy);
    }
    return true;
}

} // namespace Qorva
