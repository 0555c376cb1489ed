// What the Linux disk suites share: a recorded (or live) Linux host with a machine, ready to
// poll, whose back-end is LinuxSysStats; polls that keep each disk's rates.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Core/Strings/String.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {

// A host past its discovery: a machine, status ready.
class LinuxDiskHost : public RecordedHost
{
public:
    LinuxDiskHost(NeverNull<TargetManager> const& manager, std::string const& folder) : RecordedHost(manager, folder)
    {
        Initialize();
        _machines.Add(Machine::Allocate(String("linux"), _hostName).Release());
        SetStatus(StatusReady);
    }
    LinuxSysStats& Back() { return static_cast<LinuxSysStats&>(GetVariant()); }
};

// One disk result's values.
struct DiskRatesSeen
{
    double readIOPS, writeIOPS, readBlocksPS, writeBlocksPS, queueDepth;
};

class LinuxDiskTest : public CollectorTest
{
protected:
    LinuxDiskTest()
    {
        RegisterUnixVariant(UnixVariantKind::Linux, [](NeverNull<UnixTarget> const& target) -> UnixVariant* {
            return new LinuxSysStats(target);
        });
    }
    ~LinuxDiskTest() override
    {
        collector.reset();
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
    }

    // "" is live mode: this machine's files.
    LinuxDiskHost& Host(std::string const& folder)
    {
        auto* host = new LinuxDiskHost(NeverNull<TargetManager>(collector.get()), folder);
        collector->AddTarget(NeverNullTransfer<Target>(host));
        return *host;
    }

    LinuxSysStatsDisk& AddDisk(LinuxDiskHost& host, std::string const& name, std::string const& statPath)
    {
        auto* disk = new LinuxSysStatsDisk(NeverNull<UnixTarget>(&host), String(name), String(statPath));
        disk->device._blockSize = 512; // as the discovery sets it
        host.RegisterDisk(NeverNullTransfer<UnixDisk>(disk));
        return *disk;
    }

    // One poll `seconds` after the last; the results by disk name (none for a disk left out).
    std::map<std::string, DiskRatesSeen> Poll(LinuxDiskHost& host, int seconds = 10)
    {
        std::map<std::string, DiskRatesSeen> seen;
        collector->onPollResults = [&](PollResults& results) {
            for (DevicePollResult* result : results._deviceResults) {
                auto* rates = static_cast<LinuxDevicePollResult*>(result);
                for (int i = 0; i < host._disks.Count(); ++i)
                    if (&host._disks[i]->device == &result->GetDevice())
                        seen[Text(host._disks[i]->name)] = {rates->_readIOPS, rates->_writeIOPS, rates->_readBlocksPS,
                                                            rates->_writeBlocksPS, rates->_avgQueueDepth};
            }
        };
        _time.AddSeconds(seconds);
        // A host in an error status is not polled: nothing comes back.
        bool const polled = host.GetStatus() == UnixTarget::StatusReady;
        int const before = collector->Count("OnDevicePollResultReceived");
        host.Fetch(++_sequence, _time);
        if (polled)
            EXPECT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", before + 1));
        else
            collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        collector->onPollResults = nullptr;
        return seen;
    }

    // A stat line with these reads, writes and in-flight count (sectors 8 a request, ticks 1).
    static std::string StatLine(unsigned reads, unsigned writes, unsigned inFlight = 0, int extra = 0)
    {
        std::string line = std::to_string(reads) + " 0 " + std::to_string(reads * 8ULL) + " " + std::to_string(reads) +
                           " " + std::to_string(writes) + " 0 " + std::to_string(writes * 8ULL) + " " +
                           std::to_string(writes) + " " + std::to_string(inFlight) + " 0 0";
        for (int i = 0; i < extra; ++i)
            line += " 0";
        return line + "\n";
    }

    TemporaryDirectory root{"linuxdisk"};

private:
    DateTime _time{637134336000000000ULL, false};
    int _sequence = 0;
};

} // namespace Qorva::Test
