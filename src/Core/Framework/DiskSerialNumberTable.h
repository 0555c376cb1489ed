// DiskSerialNumberTable: the process-wide table of disks seen by several machines, as the shared
// state holds it.
#pragma once

#include "Core/Containers/BTree.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class DiskSerialNumber;
class SharedClusterStorage;

// The shared state constructs one, empty, and destroys it, with every storage, at exit. The
// storages are target-framework objects: the core only owns them through their virtual
// destructor, and the lookup (which makes them) is defined beside them in the target framework.
class DiskSerialNumberTable
{
public:
    // What the table owns under each key; SharedClusterStorage is the only kind.
    class Entry
    {
    public:
        virtual ~Entry() = default;
    };

    DiskSerialNumberTable() = default;
    virtual ~DiskSerialNumberTable() = default;

    DiskSerialNumberTable(DiskSerialNumberTable const&) = delete;
    DiskSerialNumberTable& operator=(DiskSerialNumberTable const&) = delete;

    // Under _lock, LockedLookup.
    CanBeNull<SharedClusterStorage> Lookup(DiskSerialNumber const& serialNumber);
    // None for a key without characters; otherwise the storage under exactly that key, made and
    // entered on first use. A storage stays until the table goes.
    CanBeNull<SharedClusterStorage> LockedLookup(DiskSerialNumber const& serialNumber);

    // The one lock of all shared-storage bookkeeping (recursive): discoveries of several
    // targets register and update devices on several pool workers at once.
    Lock _lock;
    BTree<Entry> _storages;
};

} // namespace Qorva
