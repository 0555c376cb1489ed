/*
 * Narrows the sorted range by halves until four or fewer elements remain, then compares those one
 * by one. Among equal elements the index returned need not be the first.
 */
#include "Core/Containers/PreSortedBList.h"

#include "Core/Strings/IString.h"

namespace Qorva {

int PreSortedBList::SearchWithinRange(IString const& key, int start, int count) const
{
    if (_items == nullptr || start < 0 || count <= 0)
        return -1;
    // The range never reaches past the caller's array.
    if (start >= _count)
        return -1;
    if (count > _count - start)
        count = _count - start;
    while (count > 4) {
        // With start 0 and count 10 the probe is 4, leaving 0 to 3 or 5 to 9.
        int probe = start + count / 2 - 1;
        int order = key.Compare(*_items[probe]);
        if (order == 0)
            return probe;
        if (order < 0) {
            count = count / 2 - 1;
        } else {
            start = probe + 1;
            count = count - count / 2;
        }
    }
    for (int i = start; i < start + count; ++i)
        if (key.Compare(*_items[i]) == 0)
            return i;
    return -1;
}

} // namespace Qorva
