/*
 * Writes a Json tree as text, taking each container either from its nodes or, while it is still
 * unread, straight from its tape. WriteJsonTree walks nodes and OpenNode hands an unread container
 * to WriteTape, which walks words by index. A tape container with a repeated name goes the other
 * way, through a temporary node and back into WriteJsonTree. Both loops keep their open containers
 * on a stack of their own and offer the text to the sink before each step; once the sink refuses,
 * false is passed up through every caller.
 */
#include "Core/Json/JsonWriter.h"

#include <memory>
#include <string_view>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonTape.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

// A string without a buffer is read as empty, since a view must not be built from a null pointer
// with a length.
std::string_view View(IString const& text)
{
    char const* bytes = text.GetPtr();
    return bytes != nullptr ? std::string_view(bytes, static_cast<size_t>(text.GetLength())) : std::string_view();
}

[[noreturn]] void ThrowUnknownType(int32_t type)
{
    throw RuntimeException("Unknown Json type:{0,n}", format_arguments(type));
}

void AppendName(std::string& out, std::string_view name)
{
    out += '"';
    AppendJsonEscaped(out, name);
    out += "\" : ";
}

void WriteValue(Json const& node, std::string& out)
{
    switch (node._type) {
    case Json::TypeString:
        out += '"';
        AppendJsonEscaped(out, View(node._stringValue));
        out += '"';
        return;
    case Json::TypeInteger: AppendJsonInteger(out, node._intValue); return;
    case Json::TypeDouble: AppendJsonDouble(out, node._doubleValue, View(node._name)); return;
    case Json::TypeBool: out += node._boolValue ? Json::TrueLiteral.GetPtr() : Json::FalseLiteral.GetPtr(); return;
    case Json::TypeNull: out += Json::NullLiteral.GetPtr(); return;
    default: ThrowUnknownType(node._type);
    }
}

// One container being written from the tape. It ends where the next index reaches the end index,
// so no count of what is left is kept.
struct TapeFrame
{
    size_t end;
    bool isObject;
    bool first;
};

// Writes a scalar whole, or opens a container and pushes it; returns the index after what was
// consumed.
size_t OpenTapeValue(std::shared_ptr<JsonTape const> const& tape, size_t at, std::string_view name,
                     std::string& out, std::vector<TapeFrame>& stack, JsonTextSink const* sink, bool& stopped)
{
    JsonTape const& t = *tape;
    switch (t.TagAt(at)) {
    case JsonTape::TagNull: out += Json::NullLiteral.GetPtr(); break;
    case JsonTape::TagFalse: out += Json::FalseLiteral.GetPtr(); break;
    case JsonTape::TagTrue: out += Json::TrueLiteral.GetPtr(); break;
    case JsonTape::TagInt:
    case JsonTape::TagWideInt: AppendJsonInteger(out, t.IntAt(at)); break;
    case JsonTape::TagDouble: AppendJsonDouble(out, t.DoubleAt(at), name); break;
    case JsonTape::TagShortString:
    case JsonTape::TagString:
        out += '"';
        AppendJsonEscaped(out, t.TextAt(at));
        out += '"';
        break;
    case JsonTape::TagObject:
    case JsonTape::TagArray:
        if (t.HasDuplicatesAt(at)) {
            // Rare: a name given twice keeps its first place, which only the nodes know.
            std::unique_ptr<Json> node(JsonTape::NewNode(tape, at, nullptr));
            // The node has no name and no parent: the loop in WriteTape has already written the
            // member's name. The return below skips the whole container on the tape, as the node
            // has covered it.
            stopped = !WriteJsonTree(*node, out, sink);
            return t.EndAt(at);
        }
        out += t.TagAt(at) == JsonTape::TagObject ? "{ " : "[ ";
        stack.push_back({t.EndAt(at), t.TagAt(at) == JsonTape::TagObject, true});
        return JsonTape::FirstAt(at);
    // A value left invalid by a failed parse ends here: writing it throws.
    default: ThrowUnknownType(Json::TypeInvalid);
    }
    return t.Skip(at);
}

// A parsed container still on its tape, written straight from the tape's words.
bool WriteTape(std::shared_ptr<JsonTape const> const& tape, size_t at, std::string& out, JsonTextSink const* sink)
{
    JsonTape const& t = *tape;
    std::vector<TapeFrame> stack;
    bool stopped = false;
    size_t next = OpenTapeValue(tape, at, std::string_view(), out, stack, sink, stopped);
    while (!stack.empty() && !stopped) {
        if (!FlushJsonPiece(out, sink))
            return false;
        TapeFrame& frame = stack.back();
        // Closing does not move the index, because a container's end is where its parent goes on.
        // In [[1],2] the inner array takes words 2 to 4 and ends at 5, which is the index of the
        // 2; the outer one ends at 6.
        if (next >= frame.end) {
            out += frame.isObject ? " }\n" : " ]";
            stack.pop_back();
            continue;
        }
        if (!frame.first)
            out += ", ";
        frame.first = false;
        std::string_view name;
        if (frame.isObject) {
            name = t.TextAt(next);
            AppendName(out, name);
            // A name takes one word whether its text is in the word or in the string block.
            ++next;
        }
        // May push onto the stack and so move it: the frame reference must not be used after this
        // call.
        next = OpenTapeValue(tape, next, name, out, stack, sink, stopped);
    }
    return !stopped;
}

// Null sends OpenNode on to the nodes or the scalar; a slice means the container can be written
// without making nodes for its members.
JsonTapeSlice const* UnreadOf(Json const& node)
{
    if (node._type == Json::TypeObject)
        return node._children.Unread();
    if (node._type == Json::TypeArray)
        return node._items.Unread();
    return nullptr;
}

struct WriteFrame
{
    Json const* node;
    int next;
};

// Starts a node: its name prefix, then a scalar or a container still on its tape whole, or
// the opening of a container of nodes, which is pushed to have its members written by the loop
// in WriteJsonTree.
bool OpenNode(Json const& node, std::string& out, std::vector<WriteFrame>& stack, JsonTextSink const* sink)
{
    if (!node._name.empty())
        AppendName(out, View(node._name));
    // Comes after the name, which belongs to the node: the tape writer is given only the value's
    // index.
    if (JsonTapeSlice const* slice = UnreadOf(node))
        return WriteTape(slice->tape, slice->at, out, sink);
    if (node._type == Json::TypeObject) {
        out += "{ ";
        stack.push_back({&node, 0});
    } else if (node._type == Json::TypeArray) {
        out += "[ ";
        stack.push_back({&node, 0});
    } else {
        WriteValue(node, out);
    }
    return true;
}

} // namespace

// An explicit stack instead of recursion: a tree nested as deep as a peer cares to send
// cannot exhaust the thread's stack.
bool WriteJsonTree(Json const& root, std::string& out, JsonTextSink const* sink)
{
    std::vector<WriteFrame> stack;
    // A scalar or an unread container is complete after this call and leaves the stack empty, so
    // the loop is skipped.
    if (!OpenNode(root, out, stack, sink))
        return false;
    while (!stack.empty()) {
        if (!FlushJsonPiece(out, sink))
            return false;
        WriteFrame& frame = stack.back();
        Json const* node = frame.node;
        bool isObject = node->_type == Json::TypeObject;
        int count = isObject ? node->_children.Count() : node->_items.Count();
        if (frame.next < count) {
            // Advanced before OpenNode runs, since its push may move the stack and leave the frame
            // reference dangling. The node pointer was copied for the same reason and stays
            // usable.
            int index = frame.next++;
            if (index > 0)
                out += ", ";
            Json const* member = isObject ? node->_children[index].ptr() : node->_items[index];
            if (!OpenNode(*member, out, stack, sink))
                return false;
            continue;
        }
        out += isObject ? " }\n" : " ]";
        stack.pop_back();
    }
    // Text added since the last full piece is still in the string, also when a sink was given; the
    // caller has to pass it on.
    return true;
}

} // namespace Qorva
