#include "TargetFramework/Targets/Arrays/ArrayJson.h"

#include <string>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Framework/StaticState.h"
#include "Core/IO/File.h"
#include "Core/Json/Json.h"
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
    for (Json* item : array._items)
        item->_parent = nullptr;
    list.Append(array._items);
}

void MoveItemsIntoArray(List<Json>& list, Json& array)
{
    for (Json* item : list) {
        item->_parent = &array;
        item->_name.clear();
    }
    array._items.Append(list);
}

void MoveMembers(Json& from, Json& to)
{
    for (int i = 0; i < from._children.Count(); ++i)
        from._children[i]->_parent = &to;
    to._children.ClaimAll(from._children);
}

bool WriteJson(Json const& node, File& file)
{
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
    int64_t bytes = result._returnAsChain ? result._payloadChain.GetTotalDataUnconsumed()
                                          : (result._payload.IsNull() ? 0 : result._payload->GetLength());
    bytes += result._sinkBytes;
    requests += 1;
    replyBytes += bytes;
    if (bytes > largestReplyBytes)
        largestReplyBytes = bytes;
}

String BodyForLog(Http::WebResult const& result)
{
    std::string text;
    if (result._returnAsChain) {
        for (SocketBuffer* piece : result._payloadChain._list) {
            size_t room = static_cast<size_t>(MaxLoggedBody) - text.size();
            size_t count = static_cast<size_t>(piece->Unconsumed());
            text.append(reinterpret_cast<char const*>(piece->_buffer->_data) + piece->_pos, count < room ? count : room);
            if (text.size() >= static_cast<size_t>(MaxLoggedBody))
                break;
        }
    } else if (!result._payload.IsNull()) {
        std::string whole(result._payload->GetPtr() != nullptr ? result._payload->GetPtr() : "");
        text = whole.substr(0, static_cast<size_t>(MaxLoggedBody));
    }
    return String(text);
}

} // namespace Qorva
