/*
 * Turns a parser's calls, made in document order, into tape words. Opening a container reserves
 * its two head words and pushes a frame; closing it fills them in with the count and the end
 * index, and pops the frame. Each member name is reduced to one word, so that two names are equal
 * exactly when their words are, and finding a repeated name needs no text compare. The names of
 * all open objects share one stack, on which each frame knows where its own begin.
 */
#include "Core/Json/JsonTapeBuilder.h"

#include <cstring>
#include <functional>
#include <utility>

#include "Core/Json/Json.h"

namespace Qorva {

namespace {

// Up to this many members a name is compared with the object's others one by one; past it a
// hostile object of a million members must not make each name scan all the others.
constexpr size_t ScanLimit = 32;
// A power of two, and doubling keeps it one: the probing takes size - 1 as its mask.
constexpr size_t FirstNameSlots = 64;
// The payload is signed, so 60 bits reach from -2^59 to 2^59 - 1; 2^59 itself already takes a
// second word.
constexpr int64_t InlineIntLimit = int64_t{1} << (JsonTape::TagShift - 1);
// A name in an unordered_set: its node as the allocator rounds it, and its bucket.
constexpr size_t NameSetEntryBytes = 48;
// A Json node made from the tape as the allocator rounds it, and the list slot that holds it.
constexpr size_t NodeEntryBytes = (sizeof(Json) + 16 + 15) / 16 * 16 + sizeof(Json*);

size_t HashOf(std::string_view name)
{
    return std::hash<std::string_view>()(name);
}

} // namespace

JsonTapeBuilder::JsonTapeBuilder()
    : _tape(std::make_shared<JsonTape>()), _nameSlots(FirstNameSlots, 0), _nameCount(0), _namesInSets(0),
      _awaitingValue(false), _widest(0)
{
}

size_t JsonTapeBuilder::HeldBytes() const
{
    return _tape->HeldBytes() + (_names.capacity() + _nameSlots.capacity()) * sizeof(uint64_t) +
           _open.capacity() * sizeof(Frame) + _namesInSets * NameSetEntryBytes + _widest * NodeEntryBytes;
}

void JsonTapeBuilder::CountOne()
{
    Frame& frame = _open.back();
    uint64_t const count = ++frame.count;
    if (frame.isObject && count > _widest)
        _widest = count;
}

JsonTapeBuilder::~JsonTapeBuilder() = default;

// A container inside an array counts as an item of that array, so this runs before the new frame
// is pushed. Inside an object, Name has already counted the member.
void JsonTapeBuilder::Open(JsonTape::Tag tag)
{
    if (InArray())
        CountOne();
    size_t at = _tape->Size();
    _tape->Push(JsonTape::Make(tag, 0));
    _tape->Push(0);
    _open.push_back({at, 0, tag == JsonTape::TagObject, false, _names.size(), nullptr});
    _awaitingValue = false;
}

// For [1,2] at index 0 the items are words 2 and 3, so word 0 gets count 2 and word 1 gets end 4.
void JsonTapeBuilder::Close()
{
    Frame& frame = _open.back();
    JsonTape::Tag tag = frame.isObject ? JsonTape::TagObject : JsonTape::TagArray;
    _tape->Set(frame.at, JsonTape::Make(tag, frame.count));
    _tape->Set(frame.at + 1, _tape->Size() | (frame.duplicates ? JsonTape::DuplicateFlag : 0));
    // Leaves the enclosing object's names at the end of the stack again, where SeenName scans for
    // them.
    _names.resize(frame.firstName);
    if (frame.nameSet)
        _namesInSets -= frame.nameSet->size();
    _open.pop_back();
}

void JsonTapeBuilder::Value(uint64_t word)
{
    _tape->Push(word);
    if (InArray())
        CountOne();
    _awaitingValue = false;
}

// A repeated name goes on the tape but is not counted: {"a":1,"a":2} holds both pairs, with count
// 1 and the duplicate flag set.
void JsonTapeBuilder::Name(std::string_view name)
{
    uint64_t word = NameWord(name);
    Frame& frame = _open.back();
    if (SeenName(frame, word))
        frame.duplicates = true;
    else
        CountOne();
    _tape->Push(word);
    _awaitingValue = true;
}

void JsonTapeBuilder::String(std::string_view text)
{
    Value(_tape->StringWord(text.data(), text.size()));
}

void JsonTapeBuilder::Integer(int64_t value)
{
    if (value >= -InlineIntLimit && value < InlineIntLimit) {
        Value(JsonTape::Make(JsonTape::TagInt, static_cast<uint64_t>(value)));
        return;
    }
    Value(JsonTape::Make(JsonTape::TagWideInt, 0));
    _tape->Push(static_cast<uint64_t>(value));
}

void JsonTapeBuilder::Double(double value)
{
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    Value(JsonTape::Make(JsonTape::TagDouble, 0));
    _tape->Push(bits);
}

void JsonTapeBuilder::Literal(JsonTape::Tag tag)
{
    Value(JsonTape::Make(tag, 0));
}

void JsonTapeBuilder::Abandon(bool itemBegun)
{
    // Only the innermost container can lack a value: opening one clears the flag, as the container
    // is itself the awaited value.
    if (_awaitingValue || (itemBegun && InArray()))
        Value(JsonTape::Make(JsonTape::TagInvalid, 0));
    while (!_open.empty())
        Close();
}

bool JsonTapeBuilder::SeenName(Frame& frame, uint64_t word)
{
    if (frame.nameSet) {
        bool added = frame.nameSet->insert(word).second;
        _namesInSets += added ? 1 : 0;
        return !added;
    }
    for (size_t i = frame.firstName; i < _names.size(); ++i)
        if (_names[i] == word)
            return true;
    _names.push_back(word);
    // The 33rd distinct name moves all of the object's names into a set and takes them off the
    // stack. From then on only the set is asked.
    if (_names.size() - frame.firstName > ScanLimit) {
        frame.nameSet = std::make_unique<std::unordered_set<uint64_t>>(_names.begin() + frame.firstName, _names.end());
        _namesInSets += frame.nameSet->size();
        _names.resize(frame.firstName);
    }
    return false;
}

uint64_t JsonTapeBuilder::NameWord(std::string_view name)
{
    if (name.size() <= JsonTape::ShortStringLimit)
        return _tape->StringWord(name.data(), name.size());
    size_t mask = _nameSlots.size() - 1;
    // Linear probing ends because the table is kept at most half full, so a free slot is always
    // met. The 33rd long name in 64 slots makes it 128.
    for (size_t i = HashOf(name) & mask;; i = (i + 1) & mask) {
        uint64_t slot = _nameSlots[i];
        if (slot == 0) {
            uint64_t offset = _tape->AddLongString(name.data(), name.size());
            _nameSlots[i] = offset + 1;
            if (++_nameCount * 2 > _nameSlots.size())
                GrowNameSlots();
            return JsonTape::Make(JsonTape::TagString, offset);
        }
        if (_tape->LongStringAt(slot - 1) == name)
            return JsonTape::Make(JsonTape::TagString, slot - 1);
    }
}

void JsonTapeBuilder::GrowNameSlots()
{
    std::vector<uint64_t> slots(_nameSlots.size() * 2, 0);
    size_t mask = slots.size() - 1;
    for (uint64_t slot : _nameSlots) {
        if (slot == 0)
            continue;
        size_t i = HashOf(_tape->LongStringAt(slot - 1)) & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    _nameSlots = std::move(slots);
}

} // namespace Qorva
