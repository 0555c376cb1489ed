// List<T>: a growable array of owned heap objects (capacity 16, then doubling).
#pragma once

#include "Core/Framework/Checks.h"

namespace Qorva {

// The list deletes its items (on RemoveAt, Clear and destruction). No lock inside.
template <class T> class List
{
public:
    List() : _capacity(16), _count(0), _items(RawAllocate(16)) {}
    // capacity 0 allocates nothing until the first Add (then 16): for the many small owners,
    // such as the nodes of a large parsed document, that mostly stay empty.
    explicit List(int capacity)
        : _capacity(capacity > 0 ? capacity : 0), _count(0), _items(capacity > 0 ? RawAllocate(capacity) : nullptr)
    {
    }
    List(List const&) = delete;
    List& operator=(List const&) = delete;
    ~List()
    {
        Clear();
        delete[] _items;
        _items = nullptr;
        _capacity = 0;
    }

    // Takes ownership; a null item throws NullPtrException.
    void Add(T* item)
    {
        if (item == nullptr)
            OnInvalidPointer("ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
        if (_count + 1 > _capacity) {
            int capacity = _capacity == 0 ? 16 : _capacity * 2;
            T** items = RawAllocate(capacity);
            for (int i = 0; i < _count; ++i)
                items[i] = _items[i];
            delete[] _items;
            _items = items;
            _capacity = capacity;
        }
        _items[_count++] = item;
    }

    T*& operator[](int i) const
    {
        if (i < 0 || i >= _count)
            ThrowIndexOutOfRange("Out Of Range");
        return _items[i];
    }

    // Deletes item i and closes the gap; out of range: nothing happens.
    void RemoveAt(int i)
    {
        if (i < 0 || i >= _count)
            return;
        T* item = _items[i];
        for (int k = i; k + 1 < _count; ++k)
            _items[k] = _items[k + 1];
        _items[--_count] = nullptr;
        delete item;
    }

    // Deletes every item; the capacity stays.
    void Clear()
    {
        int count = _count;
        _count = 0;
        for (int i = 0; i < count; ++i) {
            T* item = _items[i];
            _items[i] = nullptr;
            delete item;
        }
    }

    // Takes other's items (and array) after deleting this list's own; other ends empty with
    // no array and grows again from 16.
    void Claim(List& other)
    {
        if (&other == this)
            return;
        Clear();
        delete[] _items;
        _items = other._items;
        _capacity = other._capacity;
        _count = other._count;
        other._items = nullptr;
        other._capacity = 0;
        other._count = 0;
    }

    // Deletes this list's items, then moves other's first n items here (other keeps the rest,
    // moved to its front). Throws IndexOutOfRangeException when other holds fewer than n.
    void ClaimPartial(List& other, int n)
    {
        if (&other == this)
            return;
        Clear();
        if (n < 1)
            return;
        if (other._count < n)
            ThrowIndexOutOfRange("Out Of Range");
        if (_capacity < n) {
            delete[] _items;
            _items = RawAllocate(n);
            _capacity = n;
        }
        for (int i = 0; i < n; ++i)
            _items[i] = other._items[i];
        _count = n;
        int rest = other._count - n;
        for (int i = 0; i < rest; ++i)
            other._items[i] = other._items[n + i];
        for (int i = rest; i < other._count; ++i)
            other._items[i] = nullptr;
        other._count = rest;
    }

    // Moves all of other's items, in order, to the end of this list; other ends empty.
    void Append(List& other)
    {
        if (&other == this || other._count == 0)
            return;
        if (_count == 0) {
            Claim(other);
            return;
        }
        for (int i = 0; i < other._count; ++i) {
            Add(other._items[i]);
            other._items[i] = nullptr;
        }
        other._count = 0;
    }

    int Count() const { return _count; }
    int Capacity() const { return _capacity; }

    T* const* begin() const { return _items; }
    T* const* end() const { return _items + _count; }

private:
    static T** RawAllocate(int n) { return new T*[n](); }

    int _capacity;
    int _count;
    T** _items;
};

} // namespace Qorva
