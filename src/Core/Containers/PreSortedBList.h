// PreSortedBList: binary search over a caller-owned array of texts sorted by IString::Compare.
#pragma once

namespace Qorva {

class IString;

class PreSortedBList
{
public:
    // The caller keeps the array alive and sorted ascending.
    PreSortedBList(IString const** items, int count) : _items(items), _count(count) {}

    // The index of an element equal to key, or -1.
    int Find(IString const& key) const { return SearchWithinRange(key, 0, _count); }
    int SearchWithinRange(IString const& key, int start, int count) const;

    int Count() const { return _count; }

private:
    IString const** _items;
    int _count;
};

} // namespace Qorva
