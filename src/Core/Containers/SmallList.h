// SmallList<T, Inline>: the short lists of one call (placeholders, option pieces): the first
// Inline items on the stack, the rest on the heap.
#pragma once

#include <cstddef>
#include <vector>

namespace Qorva {

// Items stay contiguous: once the inline room is full they all move to the heap together.
// T must be default-constructible and copyable. No lock inside.
template <typename T, size_t Inline> class SmallList
{
public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    size_t size() const { return _count; }
    T& operator[](size_t i) { return _items[i]; }
    const T& operator[](size_t i) const { return _items[i]; }
    void push_back(const T& item)
    {
        if (_count < Inline)
            _inline[_count] = item;
        else
            Spill(item);
        ++_count;
    }

private:
    void Spill(const T& item)
    {
        if (_count == Inline)
            _more.assign(_inline, _inline + Inline);
        _more.push_back(item);
        _items = _more.data();
    }

    T _inline[Inline];
    std::vector<T> _more;
    T* _items = _inline;
    size_t _count = 0;
};

} // namespace Qorva
