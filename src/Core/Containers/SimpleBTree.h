// SimpleBTree<T>: plain values under a text key; the first value added under a key wins.
#pragma once

#include <map>

#include "Core/Containers/BTree.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

// Balanced like BTree; values are listed in the order their keys were first added. No lock inside.
template <class T> class SimpleBTree
{
public:
    SimpleBTree() = default;
    virtual ~SimpleBTree() = default;

    // A key already present keeps its first value.
    void Add(IString const& key, T const& value)
    {
        if (_nodes.find(key) != _nodes.end())
            return;
        _values.Add(value);
        try {
            _nodes.emplace(String(key), value);
        } catch (...) {
            _values.RemoveAt(_values.Count() - 1);
            throw;
        }
    }

    // True and `out` set when the key is present; otherwise `out` is untouched.
    bool TryGetItem(IString const& key, T& out) const
    {
        auto found = _nodes.find(key);
        if (found == _nodes.end())
            return false;
        out = found->second;
        return true;
    }

    // Values in insertion order; IndexOutOfRangeException "Specified index does not exist" outside.
    T const& operator[](int i) const { return _values[i]; }
    int Count() const { return _values.Count(); }

    void Clear()
    {
        _nodes.clear();
        _values.Clear();
    }

private:
    std::map<String, T, IStringLess> _nodes;
    SimpleList<T> _values;
};

} // namespace Qorva
