/*
 * Supports the array targets' handling of JSON replies: finding typed members, moving nodes
 * between documents, writing them out, and counting and parsing reply bodies. Lookups and parsing
 * report a problem through their result, so callers test a pointer, a flag or the node's type. The
 * move helpers relink parents as well as lists, because a node refers back to its container.
 */
#include "TargetFramework/Targets/Arrays/ArrayJson.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Core/Net/Http/HttpTraceBody.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Framework/StaticState.h"
#include "Core/IO/File.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonParser.h"
#include "Core/OS/PlatformInfo.h"
#include "Core/Strings/FixedString.h"
#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"

namespace Qorva {

Json* JsonMember(Json const& node, char const* name, int32_t type)
{
    if (node._type != Json::TypeObject)
        return nullptr;
    Json* member = node._children.GetItem(String(name));
    return member != nullptr && member->_type == type ? member : nullptr;
}

bool JsonText(Json const& node, char const* name, String& text)
{
    Json* member = JsonMember(node, name, Json::TypeString);
    if (member == nullptr)
        return false;
    text = member->_stringValue;
    return true;
}

void MoveArrayItems(Json& array, List<Json>& list)
{
    // The items leave the tree for a plain list, so none may keep a parent pointer to an array
    // that can be deleted before it.
    for (Json* item : array._items)
        item->_parent = nullptr;
    list.Append(array._items);
}

void MoveMembers(Json& from, Json& to)
{
    // The parents are set while the members can still be reached through `from`; after ClaimAll it
    // is empty.
    for (int i = 0; i < from._children.Count(); ++i)
        from._children[i]->_parent = &to;
    to._children.ClaimAll(from._children);
}

String JsonForTrace(Json const& node)
{
    // One byte more than the limit is collected, which is how a longer text is told from one that
    // just fits. With a limit of 10 and two pieces of 8 bytes, the first adds 8 and the second
    // min(8, 11 - 8) = 3; the size 11 exceeds 10, and the callback returns false to stop the
    // writing.
    std::string head;
    bool const whole = node.WriteTo([&head](char const* bytes, size_t count) {
        head.append(bytes, std::min(count, HttpTraceBodyLimit + 1 - head.size()));
        return head.size() <= HttpTraceBodyLimit;
    });
    return HttpTraceBodyOf(head, static_cast<int64_t>(head.size()), !whole);
}

bool WriteJson(Json const& node, File& file)
{
    // File::Write answers 0 for success, so the comparison turns it into the "go on" flag that
    // WriteTo expects.
    return node.WriteTo([&file](char const* bytes, size_t count) {
        return file.Write(bytes, static_cast<int>(count)) == 0;
    });
}

void AddCollectionFacts(Json& collection, char const* hostMember, DateTime const& start, DateTime const& end)
{
    PlatformInfo const& platform = StaticState::Platform();
    collection.AddChildPropertyString("Collector", platform._collector);
    collection.AddChildPropertyString("CollectorPlatform", platform._platform);
    collection.AddChildPropertyString(hostMember, platform._host);
    collection.AddChildPropertyString("Domain", platform._domain);
    collection.AddChildPropertyString("os", platform._operatingSystem);
    FixedString timestamp;
    start.FormatXsdDataTime(timestamp);
    collection.AddChildPropertyString("Timestamp", timestamp);
    collection.AddChildPropertyDouble("DurationSeconds", TimeSpan(start, end).TotalSeconds());
    collection.AddChildPropertyInt("Version", 1);
}

void ArrayRequestStats::Count(Http::WebResult const& result)
{
    // A chain is measured by what is still unread in it, so counting after the body was parsed
    // would give too little. A null payload counts as 0.
    int64_t bytes = result._returnAsChain ? result._payloadChain.GetTotalDataUnconsumed()
                                          : (result._payload.IsNull() ? 0 : result._payload->GetLength());
    bytes += result._sinkBytes;
    requests += 1;
    replyBytes += bytes;
    if (bytes > largestReplyBytes)
        largestReplyBytes = bytes;
}

String BodyForLog(Http::WebResult& result)
{
    return ResultBodyForTrace(result);
}

NeverNullTransfer<Json> ParseReplyJson(Http::WebResult& result, int64_t budget, ReplyFault& fault)
{
    Http::JsonBodySink sink(budget);
    std::unique_ptr<Json> document;
    if (sink.ReadChain(result._headerLines, result._payloadChain))
        document = sink.TakeDocument();
    // A failed parse still yields a node, never null: its type is set to invalid, so callers check
    // the type, and typed lookups on it find nothing.
    if (document == nullptr) {
        fault = sink.GetFault();
        document.reset(Json::GetRootNode().Release());
        document->_type = Json::TypeInvalid;
    }
    return NeverNullTransfer<Json>(document.release());
}

} // namespace Qorva
