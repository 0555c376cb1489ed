// What the HP-UX suites share: a collector fixture with HpUx11_3 as the HP-UX back-end, the
// recorded answers of a small HP-UX host (commands holding the temporary name T matched by
// pattern), polls that keep each disk's figures, and the transcript of what was sent.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "Support/XmlArtifacts.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {

// The temporary names the back-end makes, as a pattern.
inline std::string const TempName = R"(/tmp/ostiv\.[0-9a-f]{6}\.[0-9a-f]{8}\.tmp)";
// The claim of the sampler's results file.
// The sampler's start, once the lease's files are made.
inline std::string const SamplerStartKey = "re:if ostivLease '[^']*'; then ostivOurs\\(\\) .*; ostivPass=[0-9]+; \\{ "
                                           "ostivKeep .*; while \\[ 1 \\]; do if ostivWhy=`sar -o " +
                                           TempName + " 120 1 .*";
inline std::string const ResultsClaimKey = "re:rm -f '(" + TempName + ")\\.results'; if \\[ -e '\\1\\.results' \\] .*";

struct DiskFigures
{
    double readIOPS, writeIOPS, readBlocksPS, writeBlocksPS, readLatency, writeLatency, readSize, writeSize,
        queueDepth;
};

struct PollSeen
{
    std::map<std::string, DiskFigures> disks;
    // Device results in the order the poll held them.
    std::vector<std::string> order;
    double cpu = -1;
    double maxCpu = -1;
    uint64_t freeMemoryKB = 0;
    // Whether the poll read the figure (else its value is no measurement).
    bool cpuRead = false;
    bool freeMemoryRead = false;
};

// Every /tmp/ostiv.*.tmp name of the lines replaced by T1, T2, ... in order of first use, and the
// login's random token in the pattern of its files by TOKEN.
inline std::vector<std::string> WithNamedTemps(std::vector<std::string> lines)
{
    std::regex const temp(TempName);
    std::regex const tokensFiles(R"(/tmp/ostiv\.\*\.[0-9a-f]{8}\.\*)");
    std::map<std::string, std::string> names;
    for (std::string& line : lines) {
        line = std::regex_replace(line, tokensFiles, "/tmp/ostiv.*.TOKEN.*");
        std::string out;
        std::sregex_iterator it(line.begin(), line.end(), temp), end;
        size_t last = 0;
        for (; it != end; ++it) {
            std::string const found = it->str();
            if (names.count(found) == 0)
                names[found] = "T" + std::to_string(names.size() + 1);
            out += line.substr(last, static_cast<size_t>(it->position()) - last) + names[found];
            last = static_cast<size_t>(it->position() + it->length());
        }
        line = out + line.substr(last);
    }
    return lines;
}

// swapinfo -a of a host with the given total and free KB of memory.
inline std::vector<std::string> SwapinfoListing(std::string const& totalKb, std::string const& freeKb)
{
    return {"             Kb      Kb      Kb   PCT  START/      Kb",
            "TYPE      AVAIL    USED    FREE  USED   LIMIT RESERVE  PRI  NAME",
            "dev     4194304       0 4194304    0%       0       -    1  /dev/vg00/lvol2",
            "memory  " + totalKb + " 9876543 " + freeKb + "   29%"};
}

// How the shell lists the running sampler.
inline constexpr char const* SarJobRunning = "[1] + Running                 while [ 1 ]; do sar ...";

// The answers of hp1, an HP-UX host whose every step works: the listing, serials, groups, a
// sampler that starts, the inventory. Tests replace what they look at.
inline RecordedHostFolder& StandardHpUxHost(RecordedHostFolder& folder)
{
    folder.Host("hp1", "HP-UX").Login("root");
    folder.Command("re:if \\[ -e '(" + TempName + ")' \\] \\|\\| \\[ -h '\\1' \\]; then echo exists; else echo nope; fi",
                   {"nope"});
    folder.Command("re:ioscan -fnkC disk -m lun \\| .*",
                   {"/dev/rdisk/disk3", " 71687369 Kbytes", "/dev/rdisk/disk5", " 143374744 Kbytes"});
    folder.Command("scsimgr -p get_attr -D '/dev/rdisk/disk3' -a wwid", {"0x600508b1001c4d5e8f1e2a3b4c5d6e7f"});
    folder.Command("scsimgr -p get_attr -D '/dev/rdisk/disk5' -a wwid", {"0x600508b1001c4d5e8f1e2a3b4c5d6e80"});
    folder.Command("vgdisplay -vF", {"vg_name=/dev/vg00:vg_status=available:pe_size=8",
                                     "pv_name=/dev/disk/disk3_p2:pv_status=available:total_pe=4340:free_pe=982"});
    folder.Command(ResultsClaimKey, {"made"});
    folder.Calls("jobs", {std::vector<std::string>{}, std::vector<std::string>{SarJobRunning}});
    // The results' folder takes a write.
    folder.Command("re:rm -f '(" + TempName + ")\\.results\\.w'; .*", {});
    folder.Command("re:ostivLease\\(\\) \\{ .*", {});
    folder.Command(SamplerStartKey, {});
    folder.Command("domainname", {"corp.example"});
    folder.Command("re:cprop -summary -c Processors > .*", {" Intel(R) Itanium(R) Processor 9340"});
    folder.Command("re:cat " + TempName + " \\| grep 'Location' \\| sort -u \\| wc -l", {"       2"});
    folder.Command("re:cat " + TempName + " \\| grep 'Location' \\|  wc -l", {"      16"});
    folder.Command("re:cat " + TempName + " \\| grep 'Processor Speed' .*", {" 1600 MHz", " 1333 MHz"});
    folder.Command("swapinfo -a", SwapinfoListing("33554432", "1048576"));
    folder.Command("swlist -l product", {"# Initializing...", "#", "",
                                         "  OnlineDiag    B.11.31  HPUX 11.31 Support Tools Bundle"});
    return folder;
}

class HpUxTest : public CollectorTest
{
protected:
    HpUxTest() { RegisterHpUx11_3(); }
    ~HpUxTest() override
    {
        for (RecordedHost* host : _hosts)
            host->CutConnection();
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::HpUx, nullptr);
    }

    // The answers of a host whose every step works (StandardHpUxHost).
    RecordedHostFolder& StandardHost() { return StandardHpUxHost(folder); }

    RecordedHost& Host()
    {
        auto* host = new RecordedHost(NeverNull<TargetManager>(collector.get()), folder.Path());
        collector->AddTarget(NeverNullTransfer<Target>(host));
        _hosts.push_back(host);
        return *host;
    }

    // Authenticates and waits until the discovery ended and its callbacks were pumped.
    bool Discover(RecordedHost& host)
    {
        host.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil([&] { return host.authenticationsDone.load() > 0; }) &&
               (collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20)), true);
    }

    static HpUx11_3& Back(UnixTarget& host) { return static_cast<HpUx11_3&>(host.GetVariant()); }

    // One poll 120 seconds after the last.
    PollSeen Poll(UnixTarget& host)
    {
        PollSeen seen;
        collector->onPollResults = [&](PollResults& results) {
            for (DevicePollResult* result : results._deviceResults) {
                auto* r = static_cast<LinuxDevicePollResult*>(result);
                std::string const name = Text(result->GetDevice()._Name);
                seen.order.push_back(name);
                seen.disks[name] = {r->_readIOPS,          r->_writeIOPS,          r->_readBlocksPS,
                                    r->_writeBlocksPS,     r->_readLatency,        r->_writeLatency,
                                    r->_avgReadSizeBlocks, r->_avgWriteSizeBlocks, r->_avgQueueDepth};
            }
            if (results._machineResults.Count() > 0) {
                seen.cpu = results._machineResults[0]->_cpu;
                seen.maxCpu = results._machineResults[0]->_maxCpu;
                seen.freeMemoryKB = results._machineResults[0]->_freeMemoryKB;
                seen.cpuRead = results._machineResults[0]->WasRead(MachineFigure::Cpu);
                seen.freeMemoryRead = results._machineResults[0]->WasRead(MachineFigure::FreeMemory);
            }
        };
        _time.AddSeconds(120);
        int const before = collector->Count("OnDevicePollResultReceived");
        bool const ready = host.GetStatus() == UnixTarget::StatusReady;
        host.Fetch(++_sequence, _time);
        if (ready)
            collector->PumpUntilCount("OnDevicePollResultReceived", before + 1, std::chrono::seconds(60));
        collector->PumpUntil([] { return false; }, std::chrono::milliseconds(10));
        collector->onPollResults = nullptr;
        return seen;
    }

    // Time passing without a poll.
    void Wait(int seconds) { _time.AddSeconds(seconds); }

    // The commands the host was sent, one a line (without the log's "script: "), saved as
    // build/test-artifacts/hpux/NAME.transcript.
    static void SaveTranscript(std::string name, RecordedHost& host)
    {
        for (char& c : name)
            c = c == ' ' ? '-' : c;
        std::ofstream out(ArtifactFolder("hpux") + "/" + name + ".transcript", std::ios::trunc);
        for (std::string const& command : host.CommandLog())
            out << command.substr(command.find(": ") + 2) << "\n";
    }

    static constexpr char const* Running = SarJobRunning;

    TemporaryDirectory root{"hpux"};
    RecordedHostFolder folder{root.Path()};

private:
    std::vector<RecordedHost*> _hosts;
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

} // namespace Qorva::Test
