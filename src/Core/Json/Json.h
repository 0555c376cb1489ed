// Json: the system's JSON tree - typed nodes built with "add" operations, written by ToString
// in the system's own text form, filled from text by Json::Parser. A parsed document lives on
// one JsonTape; its nodes are made as callers reach them and can then be changed like built ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Json/JsonItems.h"
#include "Core/Strings/CompactString.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

class GzipDecompressor;
class Json;
class SocketBufferChain;
struct JsonTapeSlice;

// JsonMembers: an object node's members in the order they were added, found by their own names
// (each member's _name: a name is stored once). Nothing is allocated before the first member;
// an object with more members than a scan suits gets a name index, which views the members'
// names: a member keeps its name while it is a member. The members of a parsed object stay on
// the document's tape until the first look at one of them (a count needs no look).
class JsonMembers
{
public:
    JsonMembers();
    JsonMembers(JsonMembers const&) = delete;
    JsonMembers& operator=(JsonMembers const&) = delete;
    ~JsonMembers();

    int Count() const;
    // The member added i-th; IndexOutOfRangeException "Specified index does not exist" outside.
    NeverNull<Json> operator[](int i) const;
    // The member of that name, or null.
    Json* GetItem(IString const& name) const;
    // Takes ownership. A member of the same name keeps its place and is deleted, unless it is
    // the very node given.
    void Add(NeverNullTransfer<Json> member);
    // Moves every member of other here in other's order (a name already here takes the new
    // member in its old place); other ends empty.
    void ClaimAll(JsonMembers& other);
    // Deletes every member.
    void Clear();

    // The parsed members not yet made into nodes, or null.
    JsonTapeSlice const* Unread() const { return _unread.get(); }
    // The members of a parsed object, read from the tape when first looked at; the object is
    // empty.
    void ReadFrom(std::unique_ptr<JsonTapeSlice> slice);
    // Forgets the unread members without making them into nodes (the owner is going).
    void DropUnread();

private:
    struct Store;
    struct FreeStore
    {
        void operator()(Store* store) const;
    };
    static Store* NewStore(uint32_t room);
    Json** Members() const;
    int Find(IString const& name) const;
    void BuildIndex() const;
    void Grow();
    // Adds a member whose name is not here yet.
    void Append(Json* node);
    // Makes the unread members into nodes.
    void Read() const;

    // One block: the count, the room, the index (when built), then the member pointers.
    std::unique_ptr<Store, FreeStore> _store;
    mutable std::unique_ptr<JsonTapeSlice> _unread;
};

class Json
{
public:
    enum NodeType : int32_t
    {
        TypeInvalid = 0,
        TypeString = 1,
        TypeInteger = 2,
        TypeDouble = 3,
        TypeObject = 4,
        TypeArray = 5,
        TypeBool = 6,
        TypeNull = 7
    };

    class Parser;
    class ParsingStateBase;

    // The literals the writer writes and the parser matches.
    static StaticString const TrueLiteral;
    static StaticString const FalseLiteral;
    static StaticString const NullLiteral;

    // An untyped node without name or parent; use the static creators below.
    Json();
    // Frees the whole subtree without recursing, however deep it is.
    virtual ~Json();

    Json(Json const&) = delete;
    Json& operator=(Json const&) = delete;

    // A new empty object (the caller owns it).
    static NeverNullTransfer<Json> GetRootNode();
    static NeverNullTransfer<Json> GetNullNode();
    // Never null: after a failed parse "JSON parsing failed." is logged and the root's type is
    // 0, with whatever was built before the error still attached.
    static NeverNullTransfer<Json> Parse(IString const& text);
    static NeverNullTransfer<Json> Parse(SocketBufferChain& chain);
    static NeverNullTransfer<Json> Parse(GzipDecompressor& source);

    // Named children. A name that is already there replaces that child (destroyed) in its
    // place in the insertion order.
    NeverNull<Json> AddChildPropertyString(IString const& name, IString const& value);
    NeverNull<Json> AddChildPropertyString(IString const& name, char const* value);
    NeverNull<Json> AddChildPropertyString(char const* name, IString const& value);
    NeverNull<Json> AddChildPropertyString(char const* name, char const* value);
    NeverNull<Json> AddChildPropertyInt(IString const& name, int64_t value);
    NeverNull<Json> AddChildPropertyInt(char const* name, int64_t value);
    NeverNull<Json> AddChildPropertyDouble(IString const& name, double value);
    NeverNull<Json> AddChildPropertyDouble(char const* name, double value);
    NeverNull<Json> AddChildPropertyBool(IString const& name, bool value);
    NeverNull<Json> AddChildPropertyBool(char const* name, bool value);
    NeverNull<Json> AddChildPropertyNull(IString const& name);
    NeverNull<Json> AddChildPropertyNull(char const* name);
    NeverNull<Json> AddChildPropertyObject(IString const& name);
    NeverNull<Json> AddChildPropertyObject(char const* name);
    NeverNull<Json> AddChildPropertyArray(IString const& name);
    NeverNull<Json> AddChildPropertyArray(char const* name);
    // An untyped child for the parser to fill.
    NeverNull<Json> AddChildProperty(IString const& name);
    // Attaches a node the caller owned; it takes the name and this parent.
    NeverNull<Json> AddChildProperty(IString const& name, NeverNullTransfer<Json> node);

    // Array items. The typed ones keep one item type per array and throw
    // FailedValidationException "JSON array items must all be of the same type." otherwise
    // (a node handed over is then deleted).
    NeverNull<Json> AddArrayItemString(IString const& value);
    NeverNull<Json> AddArrayItemString(char const* value);
    NeverNull<Json> AddArrayItemInt(int64_t value);
    NeverNull<Json> AddArrayItemDouble(double value);
    NeverNull<Json> AddArrayItemBool(bool value);
    NeverNull<Json> AddArrayItemObject();
    NeverNull<Json> AddArrayItemArray();
    NeverNull<Json> AddArrayItemObject(NeverNullTransfer<Json> node);
    // Outside the one-type rule.
    NeverNull<Json> AddArrayItemNull();
    NeverNull<Json> AddArrayItem();

    // Writes this node (with its name prefix when it has a name) and returns the text, valid
    // until the next ToString on this node or its destruction. A node of type 0, or of a type
    // outside the table, met as a value throws RuntimeException "Unknown Json type:<n>".
    IString const& ToString() const;
    // The same text handed to the sink in pieces of about a megabyte as it is written, so that a
    // document of any size is written without a copy of its text. False as soon as the sink
    // returns false.
    bool WriteTo(std::function<bool(char const*, size_t)> const& sink) const;

    // A parsed document keeps its values on its tape and makes a node only for what a caller
    // looks at; nodes keep short names and values inside, containers empty until used.
    CompactString _name;
    CompactString _stringValue;
    int32_t _type;
    int16_t _arrayItemType;
    bool _boolValue;
    Json* _parent;
    int64_t _intValue;
    double _doubleValue;
    // Made on the first ToString: most nodes of a parsed document are never written alone.
    mutable std::unique_ptr<StringCat> _text;
    JsonMembers _children;
    JsonItems _items;

private:
    static Json* NewNode(int32_t type);
    NeverNull<Json> AttachChild(IString const& name, Json* node);
    NeverNull<Json> AttachItem(Json* node);
    NeverNull<Json> AttachTypedItem(Json* node);
};

} // namespace Qorva
