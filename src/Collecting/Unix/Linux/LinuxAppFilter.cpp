#include "Collecting/Unix/Linux/LinuxAppFilter.h"

#include "Core/Containers/PreSortedBList.h"

namespace Qorva {

namespace {

// The search runs over pointers to the rows; made once, on first use.
IString const** RowPointers()
{
    static IString const* rows[LinuxAppFilter::Count] = {};
    static bool const made = [] {
        for (int i = 0; i < LinuxAppFilter::Count; ++i)
            rows[i] = &LinuxAppFilter::Table[i];
        return true;
    }();
    (void)made;
    return rows;
}

} // namespace

bool LinuxAppFilter::Contains(IString const& name)
{
    static PreSortedBList const list(RowPointers(), Count);
    return list.Find(name) >= 0;
}

} // namespace Qorva
