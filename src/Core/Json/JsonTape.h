// JsonTape: a parsed JSON document kept as one run of 64-bit words plus one block of long
// strings, instead of a node per value. Numbers, literals and strings of up to seven bytes sit
// inside their word; a container's first two words give its count and where it ends, so that
// a reader skips it whole. Json nodes are made from it only where a caller looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Qorva {

class Json;

// A block that grows with realloc: a large tape or string block is moved by remapping its
// pages, not copied, so that growing it never holds two copies at once.
class JsonGrowingBlock
{
public:
    JsonGrowingBlock() = default;
    JsonGrowingBlock(JsonGrowingBlock const&) = delete;
    JsonGrowingBlock& operator=(JsonGrowingBlock const&) = delete;
    ~JsonGrowingBlock();

    // Room for `more` bytes past the used ones; std::bad_alloc when there is none.
    char* Extend(size_t more);
    size_t Used() const { return _used; }
    char const* Data() const { return _data; }
    char* Data() { return _data; }

private:
    char* _data = nullptr;
    size_t _used = 0;
    size_t _room = 0;
};

class JsonTape
{
public:
    enum Tag : uint64_t
    {
        TagInvalid = 0,
        TagNull = 1,
        TagFalse = 2,
        TagTrue = 3,
        // A signed 60-bit integer inside the word.
        TagInt = 4,
        // An integer in the word that follows.
        TagWideInt = 5,
        // A double's bits in the word that follows.
        TagDouble = 6,
        // Up to seven bytes inside the word, the length in bits 56 to 59.
        TagShortString = 7,
        // An offset into the string block, which holds a 32-bit length and the bytes.
        TagString = 8,
        // Count of members or items; the next word is the index past the container's end,
        // with DuplicateFlag when an object named a member twice.
        TagObject = 9,
        TagArray = 10
    };
    static constexpr int TagShift = 60;
    static constexpr uint64_t PayloadMask = (uint64_t{1} << TagShift) - 1;
    static constexpr uint64_t DuplicateFlag = uint64_t{1} << 63;
    static constexpr size_t ShortStringLimit = 7;

    static Tag TagOf(uint64_t word) { return static_cast<Tag>(word >> TagShift); }
    static uint64_t Make(Tag tag, uint64_t payload) { return (uint64_t{tag} << TagShift) | (payload & PayloadMask); }

    size_t Size() const { return _words.Used() / sizeof(uint64_t); }
    // The bytes the words and the string block hold.
    size_t HeldBytes() const { return _words.Used() + _strings.Used(); }
    uint64_t Word(size_t at) const { return reinterpret_cast<uint64_t const*>(_words.Data())[at]; }
    Tag TagAt(size_t at) const { return TagOf(Word(at)); }

    // Reading, by the index of a value's first word.
    int64_t IntAt(size_t at) const;
    double DoubleAt(size_t at) const;
    // The bytes of a string value or member name.
    std::string_view TextAt(size_t at) const;
    // A container's member or item count.
    uint64_t CountAt(size_t at) const { return Word(at) & PayloadMask; }
    size_t EndAt(size_t at) const { return static_cast<size_t>(Word(at + 1) & ~DuplicateFlag); }
    bool HasDuplicatesAt(size_t at) const { return (Word(at + 1) & DuplicateFlag) != 0; }
    // The index of the first word after the value at `at`.
    size_t Skip(size_t at) const;
    // The index of a container's first member name or item.
    static size_t FirstAt(size_t at) { return at + 2; }

    // Building, for JsonTapeBuilder.
    void Push(uint64_t word) { *reinterpret_cast<uint64_t*>(_words.Extend(sizeof word)) = word; }
    void Set(size_t at, uint64_t word) { reinterpret_cast<uint64_t*>(_words.Data())[at] = word; }
    // A word naming these bytes: inside it when short, else copied to the string block.
    uint64_t StringWord(char const* bytes, size_t length);
    // The offset in the string block of the bytes added there.
    uint64_t AddLongString(char const* bytes, size_t length);
    // The bytes stored at that offset of the string block.
    std::string_view LongStringAt(uint64_t offset) const;

    // A node for the value at `at`, with that parent and no name; a container's members or
    // items stay on the tape until they are asked for.
    static Json* NewNode(std::shared_ptr<JsonTape const> const& tape, size_t at, Json* parent);

private:
    JsonGrowingBlock _words;
    JsonGrowingBlock _strings;
};

// A container whose members or items are still only on the tape: the Json node that owns the
// container, and where the container starts.
struct JsonTapeSlice
{
    std::shared_ptr<JsonTape const> tape;
    size_t at;
    Json* owner;
};

} // namespace Qorva
