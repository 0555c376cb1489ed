// Helpers the array targets share for their REST answers: typed member lookups (a member of
// another type counts as missing), moves of instance entries without copying, and the bounded
// text of a reply body for the log.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Core/Strings/String.h"

namespace Qorva {

class DateTime;
class File;
class Json;

// The member of an object node with that name and type; null when the node is not an object,
// the member is missing or it has another type.
Json* JsonMember(Json const& node, char const* name, int32_t type);
// The text of a string member; false (text untouched) when missing or not a string.
bool JsonText(Json const& node, char const* name, String& text);

// Moves every item of an array node to the end of the list; the array ends empty.
void MoveArrayItems(Json& array, List<Json>& list);
// Moves every member of an object node into another; `from` ends empty.
void MoveMembers(Json& from, Json& to);

// The node's text as the trace shows a body: its head, said cut short when there is more; a
// document of any size is written only as far as the trace shows it.
String JsonForTrace(Json const& node);

// Writes the node's text into the file as it is formed; false when a write failed.
bool WriteJson(Json const& node, File& file);

// The first members of an array target's collection document, in order: "Collector",
// "CollectorPlatform", the host under `hostMember`, "Domain", "os", "Timestamp" (the start as
// xsd:dateTime), "DurationSeconds" and "Version" 1.
void AddCollectionFacts(Json& collection, char const* hostMember, DateTime const& start, DateTime const& end);

// What an array target asked and received, for the benchmarks.
struct ArrayRequestStats
{
    int requests = 0;
    int64_t replyBytes = 0;
    int64_t largestReplyBytes = 0;

    // Counts one request and the body of its reply (before it is consumed), also what went to
    // a sink.
    void Count(Http::WebResult const& result);
};

// The body of a reply (text or chain) as the trace shows it: a compressed chain inflated
// (within its limit), at most 4 KiB of it followed by "... (N bytes in all)", or by "... (at
// least N bytes)" when the limit cut it.
String BodyForLog(Http::WebResult& result);

// The JSON of a reply's body kept as a chain (consumed), read as Http::JsonBodySink reads one
// that arrives: a gzip or deflate body (by its Content-Encoding) inflated on the way, its
// document held to `budget` bytes. Of type 0 when it did not parse whole; `fault` then says why
// (and is left as it was otherwise).
NeverNullTransfer<Json> ParseReplyJson(Http::WebResult& result, int64_t budget, ReplyFault& fault);
} // namespace Qorva
