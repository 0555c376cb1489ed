// JsonMembers: the members of an object node, with the name index of a large object.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Core/Framework/Checks.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonTape.h"

namespace Qorva {

namespace {

// Up to this many members a lookup compares names one by one (the instances of an array's
// inventory have about 30); past it a hostile object of a million members must not make each
// added member scan all the others.
constexpr uint32_t ScanLimit = 32;
// Most objects of a parsed document are small: the first block holds three members and fits
// the allocator's 48-byte size; each growth keeps to its sizes (3, 7, 15, ...).
constexpr uint32_t FirstRoom = 3;

using NameIndex = std::unordered_map<std::string_view, int>;

std::string_view View(IString const& text)
{
    return std::string_view(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

} // namespace

struct JsonMembers::Store
{
    uint32_t count;
    uint32_t room;
    // Names viewed in the members' own _name; a null name is never indexed (it differs from
    // the empty one) and is found by a scan.
    NameIndex* index;
};

JsonMembers::Store* JsonMembers::NewStore(uint32_t room)
{
    static_assert(sizeof(Store) % alignof(Json*) == 0);
    if (room > (UINT32_MAX - sizeof(Store)) / sizeof(Json*))
        throw std::bad_alloc();
    void* block = ::operator new(sizeof(Store) + room * sizeof(Json*));
    return new (block) Store{0, room, nullptr};
}

void JsonMembers::FreeStore::operator()(Store* store) const
{
    delete store->index;
    ::operator delete(store);
}

JsonMembers::JsonMembers() = default;

JsonMembers::~JsonMembers()
{
    Clear();
}

Json** JsonMembers::Members() const
{
    return reinterpret_cast<Json**>(_store.get() + 1);
}

int JsonMembers::Count() const
{
    if (_unread)
        return static_cast<int>(_unread->tape->CountAt(_unread->at));
    return _store ? static_cast<int>(_store->count) : 0;
}

void JsonMembers::Read() const
{
    if (!_unread)
        return;
    std::unique_ptr<JsonTapeSlice> slice = std::move(_unread);
    JsonTape const& tape = *slice->tape;
    JsonMembers& self = const_cast<JsonMembers&>(*this);
    size_t const end = tape.EndAt(slice->at);
    bool const duplicates = tape.HasDuplicatesAt(slice->at);
    for (size_t at = JsonTape::FirstAt(slice->at); at < end; at = tape.Skip(at + 1)) {
        std::unique_ptr<Json> member(JsonTape::NewNode(slice->tape, at + 1, slice->owner));
        std::string_view name = tape.TextAt(at);
        member->_name.Copy(name.data(), name.size());
        // A name the document gave twice keeps its first place and its last value, as when
        // the members are added one by one; the other objects need no search.
        if (duplicates) {
            self.Add(NeverNullTransfer<Json>(member.release()));
        } else {
            self.Append(member.get());
            member.release();
        }
    }
}

void JsonMembers::ReadFrom(std::unique_ptr<JsonTapeSlice> slice)
{
    Clear();
    _unread = std::move(slice);
    // Only nodes keep a twice-given name in its first place.
    if (_unread->tape->HasDuplicatesAt(_unread->at))
        Read();
}

void JsonMembers::DropUnread()
{
    _unread.reset();
}

NeverNull<Json> JsonMembers::operator[](int i) const
{
    Read();
    if (i < 0 || i >= Count())
        ThrowIndexOutOfRange("Specified index does not exist");
    return NeverNull<Json>(Members()[i]);
}

void JsonMembers::BuildIndex() const
{
    auto index = std::make_unique<NameIndex>();
    index->reserve(_store->count * 2);
    Json** members = Members();
    for (uint32_t i = 0; i < _store->count; ++i) {
        IString const& name = members[i]->_name;
        if (!name.IsNull())
            index->emplace(View(name), static_cast<int>(i));
    }
    _store->index = index.release();
}

int JsonMembers::Find(IString const& name) const
{
    Read();
    if (!_store)
        return -1;
    if (!name.IsNull() && _store->count > ScanLimit) {
        if (_store->index == nullptr)
            BuildIndex();
        auto found = _store->index->find(View(name));
        return found != _store->index->end() ? found->second : -1;
    }
    Json** members = Members();
    for (uint32_t i = 0; i < _store->count; ++i) {
        if (members[i]->_name.Compare(name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

Json* JsonMembers::GetItem(IString const& name) const
{
    int const at = Find(name);
    return at >= 0 ? Members()[at] : nullptr;
}

void JsonMembers::Grow()
{
    uint32_t const room = _store ? _store->room * 2 + 1 : FirstRoom;
    std::unique_ptr<Store, FreeStore> grown(NewStore(room));
    if (_store) {
        std::memcpy(reinterpret_cast<Json**>(grown.get() + 1), Members(), _store->count * sizeof(Json*));
        grown->count = _store->count;
        grown->index = _store->index;
        _store->index = nullptr;
    }
    _store = std::move(grown);
}

void JsonMembers::Add(NeverNullTransfer<Json> member)
{
    Json* node = member.Release();
    try {
        int const at = Find(node->_name);
        if (at >= 0) {
            Json* old = Members()[at];
            if (old == node)
                return;
            if (_store->index != nullptr && !old->_name.IsNull()) {
                // The key views the old member's name: re-key it before that name goes.
                _store->index->erase(View(old->_name));
                _store->index->emplace(View(node->_name), at);
            }
            Members()[at] = node;
            delete old;
            return;
        }
        Append(node);
    } catch (...) {
        delete node;
        throw;
    }
}

void JsonMembers::Append(Json* node)
{
    if (!_store || _store->count == _store->room)
        Grow();
    if (_store->index != nullptr && !node->_name.IsNull())
        _store->index->emplace(View(node->_name), static_cast<int>(_store->count));
    Members()[_store->count++] = node;
}

void JsonMembers::ClaimAll(JsonMembers& other)
{
    Read();
    other.Read();
    if (&other == this || !other._store)
        return;
    if (Count() == 0) {
        _store = std::move(other._store);
        return;
    }
    std::unique_ptr<Store, FreeStore> moved = std::move(other._store);
    Json** members = reinterpret_cast<Json**>(moved.get() + 1);
    for (uint32_t i = 0; i < moved->count; ++i) {
        Json* node = members[i];
        members[i] = nullptr;
        try {
            Add(NeverNullTransfer<Json>(node));
        } catch (...) {
            // Add deleted its node; the ones not reached yet go with it.
            for (uint32_t k = i + 1; k < moved->count; ++k)
                delete members[k];
            throw;
        }
    }
}

void JsonMembers::Clear()
{
    _unread.reset();
    if (!_store)
        return;
    std::unique_ptr<Store, FreeStore> store = std::move(_store);
    Json** members = reinterpret_cast<Json**>(store.get() + 1);
    for (uint32_t i = 0; i < store->count; ++i) {
        Json* member = members[i];
        members[i] = nullptr;
        delete member;
    }
}

} // namespace Qorva
