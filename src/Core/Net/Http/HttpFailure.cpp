#include "Core/Net/Http/HttpFailure.h"

#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

struct StatusMeaning
{
    int status;
    char const* meaning;
};

StatusMeaning const g_meanings[] = {
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {422, "Unprocessable Content"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

constexpr int HttpUnauthorized = 401;
constexpr int HttpForbidden = 403;

} // namespace

char const* HttpStatusMeaning(int status)
{
    for (StatusMeaning const& entry : g_meanings)
        if (entry.status == status)
            return entry.meaning;
    return "";
}

bool IsHttpRefusal(Http::WebResult const& result)
{
    return !result._refusedCertificateFingerprint.empty() || result._status == HttpUnauthorized ||
           result._status == HttpForbidden;
}

String HttpFailureCause(Http::WebResult const& result)
{
    if (!result._refusedCertificateFingerprint.empty())
        return String(FixedString("its certificate was refused (SHA-256 fingerprint {0,s})",
                                  FormatArgs(result._refusedCertificateFingerprint)));
    if (!result._connectFailure.empty())
        return result._connectFailure;
    if (result._status >= 100) {
        String const meaning(HttpStatusMeaning(result._status));
        FixedString answer = meaning.empty()
                                 ? FixedString("it answered HTTP {0,n}", FormatArgs(result._status))
                                 : FixedString("it answered HTTP {0,n} {1,s}", FormatArgs(result._status, meaning));
        if (result._status == HttpUnauthorized || result._status == HttpForbidden)
            return String(FixedString("{0,s}, a refusal no retry mends", FormatArgs(answer)));
        // A redirect says where it points.
        if (IsHttpRedirect(result._status) && !result._location.empty())
            return String(FixedString("{0,s}, pointing to '{1,s}'",
                                      FormatArgs(answer, ShownRedirectTarget(result._location))));
        return String(answer);
    }
    if (!result._failure.empty())
        return result._failure;
    if (result._status == Http::WebResult::StatusClientCertificateMissing)
        return String("it asked for a client certificate, and none was given");
    if (result._status == Http::WebResult::StatusUnsupported)
        return String("its reply could not be read");
    return String("no reply came");
}

} // namespace Qorva
