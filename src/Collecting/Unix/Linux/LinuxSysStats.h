// LinuxSysStats: the Linux back-end of a Unix host target. Its discovery opens with the sudo
// step (a root login, a tested sudo password, a request to the user, or going on without sudo)
// and the switch to another user with su.
#pragma once

#include "Collecting/Unix/Linux/LinuxVariant.h"

namespace Qorva {

// Makes LinuxSysStats the back-end of every Linux host target made from now on.
void RegisterLinuxSysStats();

class LinuxSysStats : public LinuxVariant
{
public:
    // How long su is given; tests shorten them.
    struct SwitchUserWaits
    {
        int promptSeconds = 30;
        int settleMilliseconds = 5000;
        int passwordSeconds = 30;
    };

    explicit LinuxSysStats(NeverNull<UnixTarget> const& target);

    // The sudo step, then the discovery (2 until the disk discovery is built).
    int FindDevices() override;
    // After the user answered the sudo request: tests the answer, then FindDevices.
    int ContinueFindDevices() override;
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;

    // Switches the remote shell to the target's switch user: true once su took the password and
    // the shell answers as that user.
    bool SwitchUser();

    // Names su may be given: nothing a shell would read as an option or more than a word.
    static bool IsSwitchUserName(IString const& name);

    SwitchUserWaits waits;

private:
    // -1 to go on with the discovery, else FindDevices' answer.
    int SudoStep();
};

} // namespace Qorva
