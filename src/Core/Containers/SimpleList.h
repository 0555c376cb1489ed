// SimpleList<T>: a growable array of plain values (capacity 16, then doubling).
#pragma once

#include <utility>

#include "Core/Framework/Checks.h"

namespace Qorva {

// Every slot of the capacity holds a default-constructed value, so element types should be
// cheap to construct. Pointer values are never deleted. No lock inside.
template <class T> class SimpleList
{
public:
    SimpleList() : _capacity(16), _count(0), _items(new T[16]()) {}
    // capacity 0 allocates nothing until the first Add (then 16).
    explicit SimpleList(int capacity)
        : _capacity(capacity > 0 ? capacity : 0), _count(0), _items(capacity > 0 ? new T[capacity]() : nullptr)
    {
    }
    SimpleList(SimpleList const& other) : _capacity(other._capacity), _count(other._count), _items(nullptr)
    {
        _items = new T[_capacity > 0 ? _capacity : 1]();
        for (int i = 0; i < _count; ++i)
            _items[i] = other._items[i];
    }
    SimpleList(SimpleList&& other) noexcept : _capacity(other._capacity), _count(other._count), _items(other._items)
    {
        other._capacity = 0;
        other._count = 0;
        other._items = nullptr;
    }
    SimpleList& operator=(SimpleList const& other)
    {
        if (this != &other) {
            SimpleList copy(other);
            swap(copy);
        }
        return *this;
    }
    SimpleList& operator=(SimpleList&& other) noexcept
    {
        if (this != &other) {
            SimpleList taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    virtual ~SimpleList()
    {
        delete[] _items;
        _items = nullptr;
        _capacity = 0;
        _count = 0;
    }

    // Appends a copy and returns the stored element.
    T& Add(T const& value)
    {
        if (_count + 1 > _capacity)
            Grow();
        _items[_count] = value;
        return _items[_count++];
    }

    T& operator[](int i)
    {
        if (i < 0 || i >= _count)
            ThrowIndexOutOfRange("Specified index does not exist");
        return _items[i];
    }
    T const& operator[](int i) const
    {
        if (i < 0 || i >= _count)
            ThrowIndexOutOfRange("Specified index does not exist");
        return _items[i];
    }

    // Out of range: nothing happens.
    void RemoveAt(int i)
    {
        if (i < 0 || i >= _count)
            return;
        for (int k = i; k + 1 < _count; ++k)
            _items[k] = std::move(_items[k + 1]);
        --_count;
        _items[_count] = T();
    }

    // Empties the list; the capacity stays.
    void Clear()
    {
        for (int i = 0; i < _count; ++i)
            _items[i] = T();
        _count = 0;
    }

    int Count() const { return _count; }
    int Capacity() const { return _capacity; }

    T* begin() { return _items; }
    T* end() { return _items + _count; }
    T const* begin() const { return _items; }
    T const* end() const { return _items + _count; }

    void swap(SimpleList& other) noexcept
    {
        std::swap(_capacity, other._capacity);
        std::swap(_count, other._count);
        std::swap(_items, other._items);
    }

private:
    void Grow()
    {
        int capacity = _capacity == 0 ? 16 : _capacity * 2;
        T* items = new T[capacity]();
        for (int i = 0; i < _count; ++i)
            items[i] = std::move(_items[i]);
        delete[] _items;
        _items = items;
        _capacity = capacity;
    }

    int _capacity;
    int _count;
    T* _items;
};

} // namespace Qorva
