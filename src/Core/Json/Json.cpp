/*
 * Builds, frees and writes the JSON tree. The add operations make a typed node, fill its value and
 * pass it to one of a few attach helpers, which set the parent and hand ownership to the member or
 * item container, so the references returned stay valid only while the tree keeps the node. The
 * destructor walks the tree with its own stack instead of recursing. Writing goes through
 * WriteJsonTree, either into one text kept by the node or piece by piece into a sink.
 */
#include "Core/Json/Json.h"

#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Json/JsonWriter.h"

namespace Qorva {

namespace {

// A view of bytes assembled outside the legacy strings, to hand them to a StringCat in one go.
class TextView : public IString
{
public:
    // Only a reference is kept, so the string must outlive the view; ToString uses it within a
    // single statement.
    explicit TextView(std::string const& text) : _text(text) {}
    int GetLength() const override { return static_cast<int>(_text.size()); }
    char const* GetPtr() const override { return _text.c_str(); }

private:
    std::string const& _text;
};

} // namespace

// A large parsed document is mostly leaves: each byte here is paid once per value.
static_assert(sizeof(Json) <= 136, "a Json node grew past 136 bytes");

StaticString const Json::TrueLiteral("true");
StaticString const Json::FalseLiteral("false");
StaticString const Json::NullLiteral("null");

// Most nodes of a parsed document are leaves: their containers allocate on first use only.
Json::Json()
    : _type(TypeInvalid), _arrayItemType(0), _boolValue(false), _parent(nullptr), _intValue(0), _doubleValue(0),
      _items(0)
{
}

Json::~Json()
{
    // What is still only on a parsed document's tape has no nodes to delete.
    _items.DropUnread();
    _children.DropUnread();
    // Leaves return here, before any stack is allocated.
    if (_items.Count() == 0 && _children.Count() == 0)
        return;
    // Empties the deepest containers first, so that every node deleted here has no members
    // left and its own destructor returns at once: no recursion however deep the tree is.
    std::vector<std::pair<Json*, int>> stack;
    // Each entry pairs a node with the index of the next member to look at, so a node resumes
    // where it stopped once a deeper one is done. For [1,[2]] the outer array stops at index 1,
    // the inner one is pushed and emptied, and then the outer one clears two members that hold
    // nothing.
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        Json* node = stack.back().first;
        int itemCount = node->_items.Count();
        int total = itemCount + node->_children.Count();
        Json* deeper = nullptr;
        while (stack.back().second < total) {
            int index = stack.back().second++;
            // One index runs over both containers, items first: with 2 items, index 3 is the
            // second named child.
            Json* member = index < itemCount ? node->_items[index] : node->_children[index - itemCount].ptr();
            // Unread members are dropped before counting, so that the walk never turns tape
            // contents into nodes only to delete them.
            member->_items.DropUnread();
            member->_children.DropUnread();
            if (member->_items.Count() > 0 || member->_children.Count() > 0) {
                deeper = member;
                break;
            }
        }
        if (deeper != nullptr) {
            stack.emplace_back(deeper, 0);
            continue;
        }
        // Reached only when no member holds members of its own, so these deletions go just one
        // level deep.
        node->_items.Clear();
        node->_children.Clear();
        stack.pop_back();
    }
}

// The caller owns the raw node until one of the attach helpers or a transfer takes it.
Json* Json::NewNode(int32_t type)
{
    Json* node = new Json();
    node->_type = type;
    return node;
}

NeverNullTransfer<Json> Json::GetRootNode()
{
    return NeverNullTransfer<Json>(NewNode(TypeObject));
}

NeverNullTransfer<Json> Json::GetNullNode()
{
    return NeverNullTransfer<Json>(NewNode(TypeNull));
}

// Takes ownership of the node even when it fails: it is deleted if copying the name throws, and
// from the Add on the transfer object answers for it.
NeverNull<Json> Json::AttachChild(IString const& name, Json* node)
{
    try {
        // The name has to be set before the node is added, because the container finds members by
        // their own _name.
        node->_name = name;
        node->_parent = this;
    } catch (...) {
        delete node;
        throw;
    }
    _children.Add(NeverNullTransfer<Json>(node));
    return NeverNull<Json>(node);
}

NeverNull<Json> Json::AttachItem(Json* node)
{
    node->_parent = this;
    try {
        // The list takes a bare pointer, so the node still belongs to this method if adding
        // throws.
        _items.Add(node);
    } catch (...) {
        delete node;
        throw;
    }
    return NeverNull<Json>(node);
}

NeverNull<Json> Json::AttachTypedItem(Json* node)
{
    // Zero means that no typed item has come yet, and the first one fixes the type. After an
    // integer (2) a double (3) is refused, although both are numbers.
    if (_arrayItemType == 0) {
        _arrayItemType = static_cast<int16_t>(node->_type);
    } else if (_arrayItemType != node->_type) {
        // The node is not attached to anything yet, so it must be deleted here before the throw.
        delete node;
        throw FailedValidationException("JSON array items must all be of the same type.");
    }
    return AttachItem(node);
}

NeverNull<Json> Json::AddChildPropertyString(IString const& name, IString const& value)
{
    Json* node = NewNode(TypeString);
    node->_stringValue = value;
    return AttachChild(name, node);
}

NeverNull<Json> Json::AddChildPropertyString(IString const& name, char const* value)
{
    // The overloads taking char const* just wrap their arguments, which leaves the building of the
    // node to the IString form.
    return AddChildPropertyString(name, StaticString(value));
}

NeverNull<Json> Json::AddChildPropertyString(char const* name, IString const& value)
{
    return AddChildPropertyString(StaticString(name), value);
}

NeverNull<Json> Json::AddChildPropertyString(char const* name, char const* value)
{
    return AddChildPropertyString(StaticString(name), StaticString(value));
}

NeverNull<Json> Json::AddChildPropertyInt(IString const& name, int64_t value)
{
    Json* node = NewNode(TypeInteger);
    // The value goes into the field that belongs to the node's type; the other value fields keep
    // what the constructor gave them.
    node->_intValue = value;
    return AttachChild(name, node);
}

NeverNull<Json> Json::AddChildPropertyInt(char const* name, int64_t value)
{
    return AddChildPropertyInt(StaticString(name), value);
}

NeverNull<Json> Json::AddChildPropertyDouble(IString const& name, double value)
{
    Json* node = NewNode(TypeDouble);
    node->_doubleValue = value;
    return AttachChild(name, node);
}

NeverNull<Json> Json::AddChildPropertyDouble(char const* name, double value)
{
    return AddChildPropertyDouble(StaticString(name), value);
}

NeverNull<Json> Json::AddChildPropertyBool(IString const& name, bool value)
{
    Json* node = NewNode(TypeBool);
    node->_boolValue = value;
    return AttachChild(name, node);
}

NeverNull<Json> Json::AddChildPropertyBool(char const* name, bool value)
{
    return AddChildPropertyBool(StaticString(name), value);
}

NeverNull<Json> Json::AddChildPropertyNull(IString const& name)
{
    return AttachChild(name, NewNode(TypeNull));
}

NeverNull<Json> Json::AddChildPropertyNull(char const* name)
{
    return AddChildPropertyNull(StaticString(name));
}

NeverNull<Json> Json::AddChildPropertyObject(IString const& name)
{
    return AttachChild(name, NewNode(TypeObject));
}

NeverNull<Json> Json::AddChildPropertyObject(char const* name)
{
    return AddChildPropertyObject(StaticString(name));
}

NeverNull<Json> Json::AddChildPropertyArray(IString const& name)
{
    return AttachChild(name, NewNode(TypeArray));
}

NeverNull<Json> Json::AddChildPropertyArray(char const* name)
{
    return AddChildPropertyArray(StaticString(name));
}

NeverNull<Json> Json::AddChildProperty(IString const& name)
{
    return AttachChild(name, NewNode(TypeInvalid));
}

NeverNull<Json> Json::AddChildProperty(IString const& name, NeverNullTransfer<Json> node)
{
    // Release gives up the caller's ownership, and from here AttachChild is responsible for the
    // node, failures included.
    return AttachChild(name, node.Release());
}

NeverNull<Json> Json::AddArrayItemString(IString const& value)
{
    Json* node = NewNode(TypeString);
    node->_stringValue = value;
    return AttachTypedItem(node);
}

NeverNull<Json> Json::AddArrayItemString(char const* value)
{
    return AddArrayItemString(StaticString(value));
}

NeverNull<Json> Json::AddArrayItemInt(int64_t value)
{
    Json* node = NewNode(TypeInteger);
    node->_intValue = value;
    return AttachTypedItem(node);
}

NeverNull<Json> Json::AddArrayItemDouble(double value)
{
    Json* node = NewNode(TypeDouble);
    node->_doubleValue = value;
    return AttachTypedItem(node);
}

NeverNull<Json> Json::AddArrayItemBool(bool value)
{
    Json* node = NewNode(TypeBool);
    node->_boolValue = value;
    return AttachTypedItem(node);
}

NeverNull<Json> Json::AddArrayItemObject()
{
    return AttachTypedItem(NewNode(TypeObject));
}

NeverNull<Json> Json::AddArrayItemArray()
{
    return AttachTypedItem(NewNode(TypeArray));
}

NeverNull<Json> Json::AddArrayItemObject(NeverNullTransfer<Json> node)
{
    // The check uses the type the node carries, so a node that is not an object is judged by its
    // own type as well.
    return AttachTypedItem(node.Release());
}

NeverNull<Json> Json::AddArrayItemNull()
{
    // Skipping the typed helper means a null neither fixes the array's item type nor conflicts
    // with it: 1, null, 2 is accepted, and so is a string after a leading null.
    return AttachItem(NewNode(TypeNull));
}

NeverNull<Json> Json::AddArrayItem()
{
    return AttachItem(NewNode(TypeInvalid));
}

IString const& Json::ToString() const
{
    if (!_text)
        _text.reset(new StringCat());
    // The same StringCat is reused on each call, which is why text returned earlier changes with
    // the next one.
    _text->Clear();
    std::string out;
    // Without a sink the whole text collects in out, and it is then appended in one step.
    WriteJsonTree(*this, out, nullptr);
    _text->Append(TextView(out));
    return *_text;
}

bool Json::WriteTo(std::function<bool(char const*, size_t)> const& sink) const
{
    // The buffer grows with the text: most trees written this way are single small instances,
    // for which a buffer of a whole piece would cost more than their text.
    std::string out;
    // Full pieces go to the sink during the walk, and what remains in out afterwards is the last,
    // unsent part.
    if (!WriteJsonTree(*this, out, &sink))
        return false;
    // An empty remainder is not passed on, so the sink gets no empty final piece; otherwise its
    // answer to the last piece decides the result.
    return out.empty() || sink(out.data(), out.size());
}

} // namespace Qorva
