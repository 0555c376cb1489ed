/*
 * Keeps a parsed document as tagged 64-bit words in one block and its longer strings in another,
 * and reads them back. Values are named by word index and strings by block offset, not by pointer,
 * because growing a block may move it. Building appends words; reading looks at the tag in the top
 * four bits to tell how to decode a value and how many words it takes. NewNode turns one value
 * into a Json node and gives a container's node a slice that shares the tape.
 */
#include "Core/Json/JsonTape.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Json/Json.h"

namespace Qorva {

static_assert(std::endian::native == std::endian::little, "a short string's bytes are read in word order");

JsonGrowingBlock::~JsonGrowingBlock()
{
    std::free(_data);
}

// The room doubles from 4096 until the bytes fit: with 4090 used, 10 more bytes make it 8192. The
// returned pointer holds only until the next call that grows the block.
char* JsonGrowingBlock::Extend(size_t more)
{
    if (_room - _used < more) {
        size_t room = _room < 4096 ? 4096 : _room;
        while (room - _used < more) {
            if (room > SIZE_MAX / 2)
                throw std::bad_alloc();
            room *= 2;
        }
        void* grown = std::realloc(_data, room);
        // Checked before _data is replaced: a failed realloc leaves the old block allocated, and
        // the destructor must still free it.
        if (grown == nullptr)
            throw std::bad_alloc();
        _data = static_cast<char*>(grown);
        _room = room;
    }
    char* at = _data + _used;
    _used += more;
    return at;
}

int64_t JsonTape::IntAt(size_t at) const
{
    uint64_t word = Word(at);
    if (TagOf(word) == TagWideInt)
        return static_cast<int64_t>(Word(at + 1));
    // Sign-extends the 60-bit payload.
    return static_cast<int64_t>(word << (64 - TagShift)) >> (64 - TagShift);
}

double JsonTape::DoubleAt(size_t at) const
{
    uint64_t bits = Word(at + 1);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view JsonTape::TextAt(size_t at) const
{
    uint64_t word = Word(at);
    if (TagOf(word) == TagString)
        return LongStringAt(word & PayloadMask);
    char const* bytes = _words.Data() + at * sizeof(uint64_t);
    return std::string_view(bytes, static_cast<size_t>((word >> 56) & 0xF));
}

size_t JsonTape::Skip(size_t at) const
{
    switch (TagAt(at)) {
    case TagWideInt:
    case TagDouble: return at + 2;
    case TagObject:
    case TagArray: return EndAt(at);
    default: return at + 1;
    }
}

// "id" becomes 0x7200000000006469: tag 7, length 2, then the bytes from the low end up. Unused
// bytes stay zero, so equal short strings give equal words, which is how the builder compares
// names.
uint64_t JsonTape::StringWord(char const* bytes, size_t length)
{
    if (length > ShortStringLimit)
        return Make(TagString, AddLongString(bytes, length));
    uint64_t word = Make(TagShortString, 0) | (uint64_t{length} << 56);
    std::memcpy(&word, bytes, length);
    return word;
}

uint64_t JsonTape::AddLongString(char const* bytes, size_t length)
{
    if (length > UINT32_MAX)
        throw std::bad_alloc();
    uint64_t offset = _strings.Used();
    uint32_t stored = static_cast<uint32_t>(length);
    char* into = _strings.Extend(sizeof stored + length);
    std::memcpy(into, &stored, sizeof stored);
    std::memcpy(into + sizeof stored, bytes, length);
    return offset;
}

std::string_view JsonTape::LongStringAt(uint64_t offset) const
{
    char const* at = _strings.Data() + offset;
    uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return std::string_view(at + sizeof length, length);
}

Json* JsonTape::NewNode(std::shared_ptr<JsonTape const> const& tape, size_t at, Json* parent)
{
    std::unique_ptr<Json> node(new Json());
    node->_parent = parent;
    switch (tape->TagAt(at)) {
    case TagNull: node->_type = Json::TypeNull; break;
    case TagFalse:
    case TagTrue:
        node->_type = Json::TypeBool;
        node->_boolValue = tape->TagAt(at) == TagTrue;
        break;
    case TagInt:
    case TagWideInt:
        node->_type = Json::TypeInteger;
        node->_intValue = tape->IntAt(at);
        break;
    case TagDouble:
        node->_type = Json::TypeDouble;
        node->_doubleValue = tape->DoubleAt(at);
        break;
    case TagShortString:
    case TagString: {
        node->_type = Json::TypeString;
        std::string_view text = tape->TextAt(at);
        node->_stringValue.Copy(text.data(), text.size());
        break;
    }
    case TagObject:
        node->_type = Json::TypeObject;
        // The slice holds its own share of the tape, so the words stay alive as long as the slice
        // does.
        node->_children.ReadFrom(std::make_unique<JsonTapeSlice>(JsonTapeSlice{tape, at, node.get()}));
        break;
    case TagArray:
        node->_type = Json::TypeArray;
        node->_items.ReadFrom(std::make_unique<JsonTapeSlice>(JsonTapeSlice{tape, at, node.get()}));
        break;
    default: node->_type = Json::TypeInvalid; break;
    }
    return node.release();
}

} // namespace Qorva
