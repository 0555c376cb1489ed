// HttpFailure: why a request got no usable reply, in the words the console says it: a refused
// certificate with its fingerprint, no connection, a status with its meaning, a close, a time-out.
#pragma once

#include "Core/Net/Http/Http.h"
#include "Core/Strings/String.h"

namespace Qorva {

// Why a server certificate was refused, from the TLS library's verify result ("it has expired");
// empty for X509_V_OK.
String CertificateRefusalWords(long reason);

// The standard meaning of an HTTP status ("Not Found"); empty for a status without one here.
char const* HttpStatusMeaning(int status);

// A refusal no retry mends: the server's certificate was refused, or the server refused the
// client (401, 403).
bool IsHttpRefusal(Http::WebResult const& result);

// The cause of a failed request (any status but 200), e.g. "it answered HTTP 404 Not Found".
String HttpFailureCause(Http::WebResult const& result);

} // namespace Qorva
