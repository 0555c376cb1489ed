// PLogEntryBase: one sample of a machine, disk or network interface in the form it is stored
// (its performance-log line) and sent (its service record).
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class Json;

// Short-lived: made on the main thread for one poll result, turned into text and a record at
// once, then deleted. The numbers of the lines are written by a locale-free formatter, so no
// locale is switched while entries are written.
class PLogEntryBase
{
public:
    enum Kind : int32_t
    {
        KindDisk = 0,
        KindMachine = 1,
        KindInterface = 2,
    };

    explicit PLogEntryBase(int32_t kind) : _kind(kind) {}
    PLogEntryBase(PLogEntryBase const&) = default;
    PLogEntryBase& operator=(PLogEntryBase const&) = delete;
    virtual ~PLogEntryBase() = default;

    // Appends the one-line element; ts is the sample time in local ticks at its own offset.
    virtual void WriteXmlTag(StringCat& out) = 0;
    virtual NeverNullTransfer<Json> GetJson() const = 0;

    DateTime _time;
    int32_t _kind;
};

} // namespace Qorva
