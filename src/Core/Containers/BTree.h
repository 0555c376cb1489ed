// BTree<T>: owned objects under a text key, found by key and listed in the order keys were first added.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

// Orders keys as IString::Compare does (byte order, case-sensitive, a null key after every text).
struct IStringLess
{
    using is_transparent = void;
    bool operator()(IString const& a, IString const& b) const { return a.Compare(b) < 0; }
};

// Keys live in a balanced tree, so sorted or hostile key sequences cost log n per lookup and
// the tree is torn down without deep recursion. No lock inside.
template <class T> class BTree
{
public:
    BTree() = default;
    // The capacity of the insertion-order list; 0 allocates nothing until the first Add.
    explicit BTree(int capacity) : _order(capacity) {}
    BTree(BTree const&) = delete;
    BTree& operator=(BTree const&) = delete;
    virtual ~BTree() { Clear(); }

    // Takes ownership of value. A new key is appended to the insertion order; an existing key
    // keeps its position, and its old value is deleted unless it is the very object given.
    void Add(IString const& key, NeverNullTransfer<T> value)
    {
        T* item = value.Release();
        auto found = _nodes.find(key);
        if (found != _nodes.end()) {
            T* old = found->second.value;
            if (old == item)
                return;
            found->second.value = item;
            _order[found->second.index] = item;
            delete old;
            return;
        }
        try {
            _order.Add(item);
            _nodes.emplace(String(key), Entry{item, _order.Count() - 1});
        } catch (...) {
            if (_order.Count() > 0 && _order[_order.Count() - 1] == item)
                _order.RemoveAt(_order.Count() - 1);
            delete item;
            throw;
        }
    }

    // The value under key, or null.
    T* GetItem(IString const& key) const
    {
        auto found = _nodes.find(key);
        return found != _nodes.end() ? found->second.value : nullptr;
    }

    // The value added i-th; IndexOutOfRangeException "Specified index does not exist" outside.
    NeverNull<T> operator[](int i) const { return NeverNull<T>(_order[i]); }

    int Count() const { return _order.Count(); }

    // Moves every key and value of other here, in other's insertion order (a key already here
    // gets other's value in its old place); other ends empty. Nothing is copied.
    void ClaimAll(BTree& other)
    {
        if (&other == this)
            return;
        std::vector<std::pair<String, T*>> moved(static_cast<size_t>(other._order.Count()));
        for (auto& node : other._nodes)
            moved[static_cast<size_t>(node.second.index)] = {node.first, node.second.value};
        other._nodes.clear();
        other._order.Clear();
        for (auto& entry : moved)
            Add(entry.first, NeverNullTransfer<T>(entry.second));
    }

    // Deletes every key and value; the insertion-order list keeps its capacity.
    void Clear()
    {
        for (auto& node : _nodes) {
            T* value = node.second.value;
            node.second.value = nullptr;
            delete value;
        }
        _nodes.clear();
        _order.Clear();
    }

private:
    struct Entry
    {
        T* value;
        int index;
    };

    std::map<String, Entry, IStringLess> _nodes;
    SimpleList<T*> _order;
};

} // namespace Qorva
