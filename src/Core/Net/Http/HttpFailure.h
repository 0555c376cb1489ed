// HttpFailure: why a request got no usable reply, in the words the console says it: a refused
// certificate with its fingerprint, no connection, a status with its meaning, a close, a time-out.
#pragma once

#include <vector>

#include "Core/Net/Http/Http.h"
#include "Core/Strings/String.h"

namespace Qorva {

// Why a server certificate was refused, from the TLS library's verify result ("it has expired");
// empty for X509_V_OK.
String CertificateRefusalWords(long reason);
// Every reason at once ("it has expired and it was issued for another name"); empty for none.
String CertificateRefusalWords(std::vector<long> const& reasons);

// The standard meaning of an HTTP status ("Not Found"); empty for a status without one here.
char const* HttpStatusMeaning(int status);

// A refusal no retry mends: the server's certificate was refused, the server refused the
// client (401, 403), or the collector refused the reply (too large, or its header).
bool IsHttpRefusal(Http::WebResult const& result);

// The cause of a failed request (any status but 200), e.g. "it answered HTTP 404 Not Found".
String HttpFailureCause(Http::WebResult const& result);

// What was wrong with a reply a client received but could not use, beside its status.
enum class ReplyFault
{
    Empty,
    NotJson,
    // Its JSON ends before the document does.
    CutShort,
    // Its document needed more memory than the budget of one reply (the detail: the budget, as
    // ReplySizeWords says it).
    OverBudget,
    // Its JSON nests containers deeper than the collector reads (the detail: the depth).
    TooDeep,
    // Compressed in an encoding the collector does not read.
    Encoding,
    // JSON, but without what the peer's answer holds (the detail says what is missing).
    NotTheAnswer,
    // A redirect without a Location, one back to where the request already went, one more than
    // the request follows.
    NoLocation,
    RedirectLoop,
    RedirectAgain,
    // A list that is empty where the run needs an item of it (the detail names what).
    NoneListed,
    // A name that cannot name a file: a path, a control character or nothing.
    NotAName,
    // A file sent as a zip that cannot be read as one.
    NotAZip,
    // An address it names for a request, on another host than the one the user gave.
    OtherServer,
};

// The cause in the words the console says it ("its reply is not JSON"); `detail` fills what the
// cause names (what is missing, where a redirect points), shown as it is given.
String ReplyFaultCause(ReplyFault fault, IString const& detail);

// ---- Replies the session gave up on the way in: their size, their header, their pace.

// A bound as the console says it: "16 MB", "64 KB", "900 bytes".
String ReplySizeWords(int64_t bytes);

// Why the session gave the reply up (too large, a header too large, not whole by its deadline,
// below the rate floor either way), e.g. "its reply slowed below 1 KB a second: it sent 12 bytes in
// the last 60 s"; empty when it did not.
String ReplyRefusalCause(Http::WebResult const& result);

} // namespace Qorva
