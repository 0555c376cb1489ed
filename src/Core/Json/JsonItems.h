// JsonItems: an array node's items in order. Those of a parsed array stay on the document's
// tape until the first look at one of them (a count needs no look), so that an array of a
// million numbers costs its tape words, not a million nodes.
#pragma once

#include <functional>
#include <memory>

#include "Core/Containers/List.h"

namespace Qorva {

class Json;
struct JsonTapeSlice;

class JsonItems
{
public:
    explicit JsonItems(int capacity);
    JsonItems(JsonItems const&) = delete;
    JsonItems& operator=(JsonItems const&) = delete;
    ~JsonItems();

    int Count() const;
    // IndexOutOfRangeException "Out Of Range" outside.
    Json*& operator[](int i) const;
    Json* const* begin() const;
    Json* const* end() const;
    // Takes ownership.
    void Add(Json* item);
    // Moves every item of other to the end; other ends empty.
    void Append(List<Json>& other);
    // Deletes every item.
    void Clear();
    // As List's: deletes the item at i; takes other's items (all, or its first n) after
    // deleting these.
    void RemoveAt(int i);
    void Claim(List<Json>& other);
    void ClaimPartial(List<Json>& other, int n);
    int Capacity() const;
    // The items as a list of nodes, for code that moves them between lists.
    operator List<Json>&();
    // Hands each item to `visit` in order; false as soon as a call returns false. Items still
    // only on the tape stay there: each gets a node of its own for its call, deleted after it
    // with whatever the call changed in it, so that a walk over a long parsed array holds one
    // item's node at a time instead of a node for every item.
    bool VisitEach(std::function<bool(Json&)> const& visit) const;

    // The parsed items not yet made into nodes, or null.
    JsonTapeSlice const* Unread() const { return _unread.get(); }
    // The items of a parsed array, read from the tape when first looked at; the list is empty.
    void ReadFrom(std::unique_ptr<JsonTapeSlice> slice);
    // Forgets the unread items without making them into nodes (the owner is going).
    void DropUnread();

private:
    List<Json>& Nodes() const;

    mutable List<Json> _list;
    mutable std::unique_ptr<JsonTapeSlice> _unread;
};

} // namespace Qorva
