// DiskSerialNumberTable: the process-wide table of disks seen by several machines, as the shared
// state holds it.
#pragma once

namespace Qorva {

// The shared state constructs one, empty, and destroys it with itself; it calls nothing else.
// The lookup of shared cluster storage belongs to the target framework, which extends this one
// class (the core never includes target code, so its members must not need target types here).
class DiskSerialNumberTable
{
public:
    DiskSerialNumberTable() = default;
    virtual ~DiskSerialNumberTable() = default;

    DiskSerialNumberTable(DiskSerialNumberTable const&) = delete;
    DiskSerialNumberTable& operator=(DiskSerialNumberTable const&) = delete;
};

} // namespace Qorva
