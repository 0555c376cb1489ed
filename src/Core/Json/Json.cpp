#include "Core/Json/Json.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

// A large parsed document is mostly leaves: each byte here is paid once per value.
static_assert(sizeof(Json) <= 120, "a Json node grew past 120 bytes");

StaticString const Json::TrueLiteral("true");
StaticString const Json::FalseLiteral("false");
StaticString const Json::NullLiteral("null");

namespace {

// A view of bytes assembled outside the legacy strings, to hand them to a StringCat in one go.
class TextView : public IString
{
public:
    explicit TextView(std::string const& text) : _text(text) {}
    int GetLength() const override { return static_cast<int>(_text.size()); }
    char const* GetPtr() const override { return _text.c_str(); }

private:
    std::string const& _text;
};

// Names and values alike: a name with a quote or a control byte must not end the string early
// or make the document unreadable, so every control byte is escaped.
void AppendEscaped(std::string& out, IString const& text)
{
    char const* bytes = text.GetPtr();
    int length = text.GetLength();
    if (bytes == nullptr)
        return;
    int run = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        char escape[8];
        switch (c) {
        case '"': std::snprintf(escape, sizeof escape, "\\\""); break;
        case '\\': std::snprintf(escape, sizeof escape, "\\\\"); break;
        case '\b': std::snprintf(escape, sizeof escape, "\\b"); break;
        case '\t': std::snprintf(escape, sizeof escape, "\\t"); break;
        case '\n': std::snprintf(escape, sizeof escape, "\\n"); break;
        case '\f': std::snprintf(escape, sizeof escape, "\\f"); break;
        case '\r': std::snprintf(escape, sizeof escape, "\\r"); break;
        default:
            if (c >= 0x20)
                continue;
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            break;
        }
        out.append(bytes + run, static_cast<size_t>(i - run));
        out.append(escape);
        run = i + 1;
    }
    out.append(bytes + run, static_cast<size_t>(length - run));
}

void AppendFormatted(std::string& out, FixedString const& text)
{
    if (text.GetPtr() != nullptr)
        out.append(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

void WriteValue(Json const& node, std::string& out)
{
    switch (node._type) {
    case Json::TypeString:
        out += '"';
        AppendEscaped(out, node._stringValue);
        out += '"';
        return;
    case Json::TypeInteger:
        AppendFormatted(out, FixedString("{0,n64}", FormatArgs(static_cast<int64_t>(node._intValue))));
        return;
    case Json::TypeDouble: {
        double value = node._doubleValue;
        // JSON has no spelling for these; a peer would reject the whole document.
        if (!std::isfinite(value)) {
            XTrace::Warn("JSON value of \"{0}\" is not a finite number; written as 0.", format_arguments(node._name));
            value = 0;
        }
        AppendFormatted(out, FixedString("{0,finv,0,2}", FormatArgs(value)));
        return;
    }
    case Json::TypeBool: out += node._boolValue ? Json::TrueLiteral.GetPtr() : Json::FalseLiteral.GetPtr(); return;
    case Json::TypeNull: out += Json::NullLiteral.GetPtr(); return;
    default: throw RuntimeException("Unknown Json type:{0,n}", format_arguments(node._type));
    }
}

struct WriteFrame
{
    Json const* node;
    int next;
};

// Starts a node: its name prefix, then a scalar whole, or the opening of a container, which
// is pushed to have its members written by the loop in WriteTree.
void OpenNode(Json const& node, std::string& out, std::vector<WriteFrame>& stack)
{
    if (!node._name.empty()) {
        out += '"';
        AppendEscaped(out, node._name);
        out += "\" : ";
    }
    if (node._type == Json::TypeObject) {
        out += "{ ";
        stack.push_back({&node, 0});
    } else if (node._type == Json::TypeArray) {
        out += "[ ";
        stack.push_back({&node, 0});
    } else {
        WriteValue(node, out);
    }
}

// An explicit stack instead of recursion: a tree nested as deep as a peer cares to send
// cannot exhaust the thread's stack.
// With a sink, the text is handed over whenever it has grown to a piece, and false from the
// sink ends the writing.
using TextSink = std::function<bool(char const*, size_t)>;
constexpr size_t WritePiece = 1048576;

bool WriteTree(Json const& root, std::string& out, TextSink const* sink = nullptr)
{
    std::vector<WriteFrame> stack;
    OpenNode(root, out, stack);
    while (!stack.empty()) {
        if (sink != nullptr && out.size() >= WritePiece) {
            if (!(*sink)(out.data(), out.size()))
                return false;
            out.clear();
        }
        WriteFrame& frame = stack.back();
        Json const* node = frame.node;
        bool isObject = node->_type == Json::TypeObject;
        int count = isObject ? node->_children.Count() : node->_items.Count();
        if (frame.next < count) {
            int index = frame.next++;
            if (index > 0)
                out += ", ";
            Json const* member = isObject ? node->_children[index].ptr() : node->_items[index];
            OpenNode(*member, out, stack);
            continue;
        }
        out += isObject ? " }\n" : " ]";
        stack.pop_back();
    }
    return true;
}

} // namespace

// Most nodes of a parsed document are leaves: their containers allocate on first use only.
Json::Json()
    : _type(TypeInvalid), _arrayItemType(0), _boolValue(false), _parent(nullptr), _intValue(0), _doubleValue(0),
      _items(0)
{
}

Json::~Json()
{
    if (_items.Count() == 0 && _children.Count() == 0)
        return;
    // Empties the deepest containers first, so that every node deleted here has no members
    // left and its own destructor returns at once: no recursion however deep the tree is.
    std::vector<std::pair<Json*, int>> stack;
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        Json* node = stack.back().first;
        int itemCount = node->_items.Count();
        int total = itemCount + node->_children.Count();
        Json* deeper = nullptr;
        while (stack.back().second < total) {
            int index = stack.back().second++;
            Json* member = index < itemCount ? node->_items[index] : node->_children[index - itemCount].ptr();
            if (member->_items.Count() > 0 || member->_children.Count() > 0) {
                deeper = member;
                break;
            }
        }
        if (deeper != nullptr) {
            stack.emplace_back(deeper, 0);
            continue;
        }
        node->_items.Clear();
        node->_children.Clear();
        stack.pop_back();
    }
}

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

NeverNull<Json> Json::AttachChild(IString const& name, Json* node)
{
    try {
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
        _items.Add(node);
    } catch (...) {
        delete node;
        throw;
    }
    return NeverNull<Json>(node);
}

NeverNull<Json> Json::AttachTypedItem(Json* node)
{
    if (_arrayItemType == 0) {
        _arrayItemType = static_cast<int16_t>(node->_type);
    } else if (_arrayItemType != node->_type) {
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
    return AttachTypedItem(node.Release());
}

NeverNull<Json> Json::AddArrayItemNull()
{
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
    _text->Clear();
    std::string out;
    WriteTree(*this, out);
    _text->Append(TextView(out));
    return *_text;
}

bool Json::WriteTo(std::function<bool(char const*, size_t)> const& sink) const
{
    std::string out;
    out.reserve(WritePiece + 65536);
    if (!WriteTree(*this, out, &sink))
        return false;
    return out.empty() || sink(out.data(), out.size());
}

} // namespace Qorva
