// What the usage, host-fact and interface suites share: a recorded Linux host with a machine
// whose back-end has run its sudo step (a root login, or sudo with the tested password "pw"),
// and direct polls of the back-end.
#pragma once

#include <string>
#include <vector>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"
#include "LinuxDiskTesting.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva::Test {

// One interface result of a poll.
struct InterfaceRateSeen
{
    std::string name;
    uint64_t startTicks;
    double receivedKBsec;
    double sentKBsec;
};

class LinuxUsageTest : public LinuxDiskTest
{
protected:
    // The folder's host; "" is this machine. The login user "root" runs every command as it is,
    // another user with sudo and the password "pw" (the folder must answer the sudo test).
    LinuxDiskHost& SettledHost(std::string const& folder, std::string const& user = "root")
    {
        LinuxDiskHost& host = Host(folder);
        host._shellUser.Copy(String(user));
        if (user != "root") {
            host._sudoPassword.SetFromPlainText(String("pw"));
            host._sudoPassword.EncryptAndClearPlainText();
        }
        EXPECT_EQ(host.Back().SudoStep(), -1);
        return host;
    }

    // Answers the sudo test with success.
    static void SudoPasses(RecordedHostFolder& folder)
    {
        folder.Command("printf '%s\\n' 'pw' | sudo -S echo passed", {"[sudo] password for u: passed"});
    }

    static std::string Sudo(std::string const& command) { return "printf '%s\\n' 'pw' | sudo -S " + command; }

    // The back-end's poll alone, at `time`, its reads stamped then.
    static std::vector<InterfaceRateSeen> PollInterfaces(LinuxDiskHost& host, int sequence, DateTime time)
    {
        host.readClock = [time] { return time; };
        PollResults results{NeverNull<Target>(&host)};
        host.Back().Fetch(NeverNull<PollResults>(&results), sequence, time);
        std::vector<InterfaceRateSeen> seen;
        for (int i = 0; i < results._interfaceResults.Count(); ++i) {
            NetworkInterfaceResult const& result = *results._interfaceResults[i];
            seen.push_back({Text(result._interface->_InternalName), result._time.GetTicks(), result._receivedKBsec,
                            result._sentKBsec});
        }
        return seen;
    }

    // A poll time `seconds` after a fixed start.
    static DateTime At(int seconds)
    {
        DateTime time(637134336000000000ULL, false);
        time.AddSeconds(seconds);
        return time;
    }

    static Machine& MachineOf(LinuxDiskHost& host) { return *host.GetMachine(0).ptr(); }
};

} // namespace Qorva::Test
