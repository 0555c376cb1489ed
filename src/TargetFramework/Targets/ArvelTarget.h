// ArvelTarget: the part of an Arvel array target the manager talks to when the array's
// archives are listed - the range they cover goes out, the range chosen comes back as a job.
#pragma once

#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetJobs.h"

namespace Qorva {

class ArvelTarget : public Target
{
public:
    // Arrays are polled like every target, every 120 seconds.
    ArvelTarget(NeverNull<TargetManager> const& manager, IString const& address);
    ~ArvelTarget() override;

    // Main thread: the start of the oldest listed archive and the span up to the newest one's
    // start plus one hour. Throws when no archives are listed.
    virtual void GetArchiveRange(DateTime& start, TimeSpan& span) = 0;
    // Pool thread: downloads the archives of the range chosen.
    virtual void OnArchiveRangeSelected(DateTime const& start, TimeSpan const& span) = 0;

    static constexpr int TargetType = 7;
    static constexpr int PollSeconds = 120;
};

// The range chosen for an Arvel target, handed to it on a pool worker.
class ArvelArchiveRangeMsg : public Target::CustomTargetMessage
{
public:
    ArvelArchiveRangeMsg(NeverNull<ArvelTarget> const& target, DateTime const& start, TimeSpan const& span);

    void OnProcessCustomMessage(NeverNull<Target> const& target) override;

    DateTime _start;
    TimeSpan _span;
};

} // namespace Qorva
