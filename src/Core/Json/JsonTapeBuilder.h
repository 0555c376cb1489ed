// JsonTapeBuilder: writes a document's values to a JsonTape as a parser recognises them - the
// open containers with their counts, member names stored once each however often objects
// repeat them, and the objects that name a member twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Core/Json/JsonTape.h"

namespace Qorva {

class JsonTapeBuilder
{
public:
    JsonTapeBuilder();
    ~JsonTapeBuilder();
    JsonTapeBuilder(JsonTapeBuilder const&) = delete;
    JsonTapeBuilder& operator=(JsonTapeBuilder const&) = delete;

    // Open containers, the root included.
    int Depth() const { return static_cast<int>(_open.size()); }
    bool InArray() const { return !_open.empty() && !_open.back().isObject; }

    void OpenObject() { Open(JsonTape::TagObject); }
    void OpenArray() { Open(JsonTape::TagArray); }
    void Close();
    // A member's name; its value comes next.
    void Name(std::string_view name);
    void String(std::string_view text);
    void Integer(int64_t value);
    void Double(double value);
    void Literal(JsonTape::Tag tag);
    // After a failed parse: a value begun and not finished (a member's, or an array item's when
    // `itemBegun`) is marked invalid and every open container is closed over what it holds, so
    // that what was read stays readable.
    void Abandon(bool itemBegun);

    // The bytes the tape and the builder's own tables hold (the name sets estimated), and what
    // a look at the document's widest object costs: a node for each of its members, which a
    // look at one of them makes all at once. (A list is walked an item at a time.)
    size_t HeldBytes() const;

    // The tape, once every container is closed.
    std::shared_ptr<JsonTape const> Tape() const { return _tape; }
    bool HasRoot() const { return _tape->Size() > 0; }

private:
    struct Frame
    {
        size_t at;
        uint64_t count;
        bool isObject;
        bool duplicates;
        // Where this object's member names start in _names, and a set of them once the object
        // is too large to scan.
        size_t firstName;
        std::unique_ptr<std::unordered_set<uint64_t>> nameSet;
    };

    void Open(JsonTape::Tag tag);
    void Value(uint64_t word);
    // The word of a member name: short names inside it, longer ones once in the string block.
    uint64_t NameWord(std::string_view name);
    // True when the open object already has a member of that name.
    bool SeenName(Frame& frame, uint64_t word);
    void GrowNameSlots();
    // Counts one more member or item of the innermost open container.
    void CountOne();

    std::shared_ptr<JsonTape> _tape;
    std::vector<Frame> _open;
    // The member names of every open object, innermost last.
    std::vector<uint64_t> _names;
    // Open addressing: string-block offset + 1 of each long name, 0 for a free slot.
    std::vector<uint64_t> _nameSlots;
    size_t _nameCount;
    // Names in the name sets of the open objects.
    size_t _namesInSets;
    // A name was written whose value has not been.
    bool _awaitingValue;
    // The most members one object has had.
    uint64_t _widest;
};

} // namespace Qorva
