// The two one-call interfaces through which a self-writing poll result reaches the performance-log
// writer and the collection web-service connection (both live in higher layers and implement
// these).
#pragma once

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class GuestVmPerfPollResult;
class Ostiv_GuestVmUpdateType_ostivdata;

// Implemented by the performance-log writer.
class IPLogWriterInvalidation
{
public:
    virtual ~IPLogWriterInvalidation() = default;
    // The machine and device lists are written again before the log is finished.
    virtual void InvalidateMachinesAndDevices() = 0;
};

// Implemented by the collection web-service connection.
class IGuestVmPerformanceSink
{
public:
    virtual ~IGuestVmPerformanceSink() = default;
    // Queues the result's guest-VM update record; reads the result during the call only.
    virtual void AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult> const& result) = 0;
};

// The result's instance UUID and one key-value record per custom value, for the sink, which
// cannot see the result's own type (defined beside it).
void FillGuestVmUpdate(GuestVmPerfPollResult const& result, Ostiv_GuestVmUpdateType_ostivdata& update);

} // namespace Qorva
