#include "TargetFramework/Targets/Arrays/ArrayJson.h"

#include <memory>
#include <string>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpBodyText.h"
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
    for (Json* item : array._items)
        item->_parent = nullptr;
    list.Append(array._items);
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

String BodyForLog(Http::WebResult& result)
{
    return ResultBodyForTrace(result);
}

namespace {

ReplyFault FaultOf(Json::Parser::Failure failure)
{
    switch (failure) {
    case Json::Parser::Failure::Empty: return ReplyFault::Empty;
    case Json::Parser::Failure::CutShort: return ReplyFault::CutShort;
    case Json::Parser::Failure::OverLimit: return ReplyFault::OverLimit;
    case Json::Parser::Failure::None:
    case Json::Parser::Failure::NotJson: break;
    }
    return ReplyFault::NotJson;
}

// Json::Parse, with the kind of a failure kept.
template <class Source> std::unique_ptr<Json> ParseTelling(Source& source, Json::Parser::Failure& failure)
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    {
        Json::Parser parser(NeverNull<Json>(root.get()));
        parser.Parse(source);
        failure = parser.GetFailure();
    }
    if (failure != Json::Parser::Failure::None) {
        XTrace::Error("JSON parsing failed.");
        root->_type = Json::TypeInvalid;
    }
    return root;
}

} // namespace

NeverNullTransfer<Json> ParseReplyJson(Http::WebResult& result, ReplyFault& fault)
{
    HttpContentEncoding encoding = ReplyContentEncoding(result._headerLines);
    Json::Parser::Failure failure = Json::Parser::Failure::None;
    if (encoding == HttpContentEncoding::Identity) {
        std::unique_ptr<Json> document = ParseTelling(result._payloadChain, failure);
        if (failure != Json::Parser::Failure::None)
            fault = FaultOf(failure);
        return NeverNullTransfer<Json>(document.release());
    }
    std::unique_ptr<Json> document;
    if (encoding == HttpContentEncoding::Other) {
        XTrace::Error("The reply's content encoding is not one this collector reads.");
        fault = ReplyFault::Encoding;
        document.reset(Json::GetRootNode().Release());
    } else {
        // The reply bound holds for the text, not only for the bytes sent: a small body that
        // inflates within the ratio may still be too large a document to hold.
        int64_t limit = InflateLimitFor(result._payloadChain.GetTotalDataUnconsumed());
        bool const bound = result._replyBound > 0 && result._replyBound < limit;
        if (bound)
            limit = result._replyBound;
        ReplyFault const overLimit = bound ? ReplyFault::InflatedTooLarge : ReplyFault::OverLimit;
        GzipDecompressor::Wrapper const wrapper =
            encoding == HttpContentEncoding::Gzip ? GzipDecompressor::Wrapper::Gzip : GzipDecompressor::Wrapper::Deflate;
        // Counted first, keeping nothing: a reply past its limit is refused before it holds a
        // byte, and one within it is read whole, whatever its values cost as a document.
        int64_t const inflated = GzipDecompressor::InflatedSize(result._payloadChain, wrapper, limit);
        if (inflated > limit) {
            XTrace::Error(InflateLimitText, FormatArgs(limit, inflated));
            result._payloadChain.Clear();
            fault = overLimit;
            document.reset(Json::GetRootNode().Release());
        } else {
            GzipDecompressor source(NeverNull<SocketBufferChain>(&result._payloadChain), wrapper);
            source.SetOutputLimit(limit);
            document = ParseTelling(source, failure);
            if (source.LimitExceeded()) {
                XTrace::Error(InflateLimitText, FormatArgs(limit, source.GetInflated()));
                fault = overLimit;
            } else if (failure != Json::Parser::Failure::None) {
                fault = FaultOf(failure);
            } else if (result._payloadChain.GetTotalDataUnconsumed() == 0) {
                return NeverNullTransfer<Json>(document.release());
            } else {
                // Bytes behind the compressed stream are no part of the answer.
                fault = ReplyFault::NotJson;
            }
        }
    }
    document->_type = Json::TypeInvalid;
    return NeverNullTransfer<Json>(document.release());
}

String ReplyJsonCause(ReplyFault fault, Http::WebResult const& result)
{
    return ReplyFaultCause(fault, ReplySizeWords(result._replyBound));
}

} // namespace Qorva
