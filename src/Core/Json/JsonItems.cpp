/*
 * Serves an array's items from one of two places: the tape slice in _unread or the nodes in _list.
 * Nodes() is the one-way switch between them, and calls that need real nodes go through it. Count
 * and VisitEach can answer from the tape, while Clear, Claim and ClaimPartial discard the slice
 * unread. Both fields are mutable, so even a const call such as begin() may fill the list.
 */
#include "Core/Json/JsonItems.h"

#include <utility>

#include "Core/Json/Json.h"
#include "Core/Json/JsonTape.h"

namespace Qorva {

JsonItems::JsonItems(int capacity) : _list(capacity) {}

JsonItems::~JsonItems() = default;

List<Json>& JsonItems::Nodes() const
{
    if (_unread) {
        // Moving the slice out first marks the array as read, and the local slice holds on to the
        // tape until the loop is done.
        std::unique_ptr<JsonTapeSlice> slice = std::move(_unread);
        JsonTape const& tape = *slice->tape;
        size_t const end = tape.EndAt(slice->at);
        for (size_t at = JsonTape::FirstAt(slice->at); at < end; at = tape.Skip(at))
            _list.Add(JsonTape::NewNode(slice->tape, at, slice->owner));
    }
    return _list;
}

int JsonItems::Count() const
{
    return _unread ? static_cast<int>(_unread->tape->CountAt(_unread->at)) : _list.Count();
}

Json*& JsonItems::operator[](int i) const
{
    return Nodes()[i];
}

Json* const* JsonItems::begin() const
{
    return Nodes().begin();
}

Json* const* JsonItems::end() const
{
    return Nodes().end();
}

void JsonItems::Add(Json* item)
{
    Nodes().Add(item);
}

void JsonItems::Append(List<Json>& other)
{
    Nodes().Append(other);
}

void JsonItems::Clear()
{
    _unread.reset();
    _list.Clear();
}

void JsonItems::RemoveAt(int i)
{
    Nodes().RemoveAt(i);
}

void JsonItems::Claim(List<Json>& other)
{
    // Unread items are dropped without becoming nodes, since the list would only delete them
    // again.
    _unread.reset();
    _list.Claim(other);
}

void JsonItems::ClaimPartial(List<Json>& other, int n)
{
    _unread.reset();
    _list.ClaimPartial(other, n);
}

int JsonItems::Capacity() const
{
    return Nodes().Capacity();
}

JsonItems::operator List<Json>&()
{
    return Nodes();
}

bool JsonItems::VisitEach(std::function<bool(Json&)> const& visit) const
{
    if (!_unread) {
        for (Json* item : _list)
            if (!visit(*item))
                return false;
        return true;
    }
    // A copy: the tape outlives a visitor that makes the list into nodes after all.
    JsonTapeSlice const slice = *_unread;
    JsonTape const& tape = *slice.tape;
    size_t const end = tape.EndAt(slice.at);
    for (size_t at = JsonTape::FirstAt(slice.at); at < end; at = tape.Skip(at)) {
        std::unique_ptr<Json> item(JsonTape::NewNode(slice.tape, at, slice.owner));
        if (!visit(*item))
            return false;
    }
    return true;
}

void JsonItems::ReadFrom(std::unique_ptr<JsonTapeSlice> slice)
{
    // _list has to be empty as well: Nodes() appends to it, so leftovers would come before the
    // parsed items.
    Clear();
    _unread = std::move(slice);
}

void JsonItems::DropUnread()
{
    _unread.reset();
}

} // namespace Qorva
