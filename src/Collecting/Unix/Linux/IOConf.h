// IOConf: the host's sysstat device table, read through the target's shell on first use and
// kept, answering whether a block device number is a whole disk rather than a partition.
#pragma once

#include <vector>

#include "Collecting/Unix/Linux/Parse/SysstatIoconf.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class UnixTarget;

class IOConf
{
public:
    static constexpr char const* Path = "/etc/sysconfig/sysstat.ioconf";

    IOConf();
    virtual ~IOConf();

    // Reads the table; false (logged) when the file cannot be opened, and it is tried again at
    // the next question.
    bool Initialize(NeverNull<UnixTarget> const& target);
    // False for a table that cannot be read, a major it does not hold and a circular chain.
    bool IsWholeDisk(NeverNull<UnixTarget> const& target, unsigned major, unsigned minor);

    bool IsInitialized() const { return _initialized; }
    std::vector<IOConfMajorEntry> const& Entries() const { return _entries; }

private:
    bool _initialized;
    std::vector<IOConfMajorEntry> _entries;
};

} // namespace Qorva
