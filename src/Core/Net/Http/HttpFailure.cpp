/*
 * Puts into words why a request failed, as clauses a caller can place in its own sentence.
 * HttpFailureCause goes through what the result recorded, from the most specific cause to the
 * least, and returns the first that applies; it draws on the certificate, status and reply-refusal
 * functions here. IsHttpRefusal answers the separate question of whether trying again is
 * pointless. ReplyFaultCause covers replies that arrived but could not be used, so its caller
 * supplies the fault. The functions keep no state, and the tables they search are constant.
 */
#include "Core/Net/Http/HttpFailure.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <openssl/x509_vfy.h>

#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

struct StatusMeaning
{
    int status;
    char const* meaning;
};

// A status without a row is no error: HttpStatusMeaning gives an empty text for it and the cause
// then shows the number alone, as in "it answered HTTP 418".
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

struct CertificateRefusal
{
    long reason;
    char const* words;
};

// The TLS library's verify results as a user reads them; one it has no row for is said in the
// library's own words.
CertificateRefusal const g_certificateRefusals[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, "it has expired"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "it is not valid yet"},
    {X509_V_ERR_HOSTNAME_MISMATCH, "it was issued for another name"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "it was issued for another address"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "it is self-signed, and not trusted"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "its chain ends in a self-signed certificate that is not trusted"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "its issuer is not trusted"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "its issuer is not trusted"},
    // The server sent its certificate alone, and no trusted issuer signed it.
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE,
     "its issuer is not trusted and was not sent with it: the server may leave out an intermediate certificate"},
    {X509_V_ERR_CERT_UNTRUSTED, "it is not trusted for a server"},
    {X509_V_ERR_INVALID_PURPOSE, "it is not for a server"},
    {X509_V_ERR_CERT_REVOKED, "it has been revoked"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "its signature does not match its issuer"},
    {X509_V_ERR_INVALID_CA, "an issuer in its chain is not a certificate authority"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "its validity dates cannot be read"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "its validity dates cannot be read"},
    {X509_V_ERR_EE_KEY_TOO_SMALL, "its key is too small"},
    {X509_V_ERR_CA_MD_TOO_WEAK, "it is signed with a digest too weak"},
};

constexpr int HttpUnauthorized = 401;
constexpr int HttpForbidden = 403;

} // namespace

// Merges several verify codes into one phrase. Codes with a row come out in table order whatever
// order they were reported in, so the same set of reasons reads the same each time; codes without
// a row follow in the order given.
String CertificateRefusalWords(std::vector<long> const& reasons)
{
    // In the table's order, each wording once: the dates first, then the name, then the chain.
    std::vector<std::string> words;
    // Compared by wording, not by code: both "unable to get issuer" codes say "its issuer is not
    // trusted", which should appear once. Empty words, as X509_V_OK yields, are dropped here too.
    auto add = [&words](std::string const& text) {
        if (!text.empty() && std::find(words.begin(), words.end(), text) == words.end())
            words.push_back(text);
    };
    for (CertificateRefusal const& entry : g_certificateRefusals)
        if (std::find(reasons.begin(), reasons.end(), entry.reason) != reasons.end())
            add(entry.words);
    // Goes over all the reasons again to pick up those without a row. One that has a row yields
    // the words already added, and `add` discards them.
    for (long reason : reasons)
        add(string_span(CertificateRefusalWords(reason)).std_str());
    // Two wordings give "a and b", three give "a, b, and c". For example, a name mismatch reported
    // before an expiry reads "it has expired and it was issued for another name".
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            joined += words.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == words.size())
            joined += "and ";
        joined += words[i];
    }
    return words.empty() ? String() : String(joined);
}

String CertificateRefusalWords(long reason)
{
    for (CertificateRefusal const& entry : g_certificateRefusals)
        if (entry.reason == reason)
            return String(entry.words);
    // Success is not a refusal, so it has no words; the list form relies on this empty text to
    // leave the code out.
    if (reason == X509_V_OK)
        return String();
    return String(FixedString("the TLS library says: {0,s}", FormatArgs(String(X509_verify_cert_error_string(reason)))));
}

char const* HttpStatusMeaning(int status)
{
    for (StatusMeaning const& entry : g_meanings)
        if (entry.status == status)
            return entry.meaning;
    return "";
}

// True when repeating the request would meet the same answer: a refused certificate, 401, 403, or
// a reply over a size limit. The refusals for pace (TooSlow, BelowRateFloor, SendStalled) give
// false, since a server or network that was slow once may be faster the next time.
bool IsHttpRefusal(Http::WebResult const& result)
{
    // The same server sends the same reply again: too large or too long a header stays so.
    bool const replyRefused = result._refusal == HttpReplyRefusal::TooLarge ||
                              result._refusal == HttpReplyRefusal::HeaderLineTooLong ||
                              result._refusal == HttpReplyRefusal::HeaderTooLarge;
    return !result._refusedCertificateFingerprint.empty() || result._status == HttpUnauthorized ||
           result._status == HttpForbidden || replyRefused;
}

// The order of the tests decides the answer, because several fields can be filled for one failure.
// Each step returns, so a later, vaguer cause is reached only when the earlier ones recorded
// nothing. The result is never empty unless a recorded text is.
String HttpFailureCause(Http::WebResult const& result)
{
    // Tested before _connectFailure: a refused certificate also ends the TLS handshake, and the
    // reason and fingerprint tell more than the socket's words.
    if (!result._refusedCertificateFingerprint.empty()) {
        String const why = CertificateRefusalWords(result._refusedCertificateReasons);
        // A fingerprint may come without a reason that has words; the fingerprint is then given
        // alone instead of after an empty clause.
        if (why.empty())
            return String(FixedString("its certificate was refused (SHA-256 fingerprint {0,s})",
                                      FormatArgs(result._refusedCertificateFingerprint)));
        return String(FixedString("its certificate was refused: {0,s} (SHA-256 fingerprint {1,s})",
                                  FormatArgs(why, result._refusedCertificateFingerprint)));
    }
    if (!result._connectFailure.empty())
        return result._connectFailure;
    // Before the status, because a reply given up on the way in may already have brought one: a
    // 200 with an oversized body should be reported for its size, not as "it answered HTTP 200".
    String const refused = ReplyRefusalCause(result);
    if (!refused.empty())
        return refused;
    // HTTP statuses start at 100; the smaller values are WebResult's own codes and are put into
    // words further down. _location is read only for a redirect status, since a failed request can
    // leave the previous reply's location in the result.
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
    // The recorded words of a lost or timed-out connection come before the general sentences for
    // WebResult's own codes, which say less.
    if (!result._failure.empty())
        return result._failure;
    if (result._status == Http::WebResult::StatusClientCertificateMissing)
        return String("it asked for a client certificate, and none was given");
    if (result._status == Http::WebResult::StatusUnsupported)
        return String("its reply could not be read");
    // The last resort, for a result such as StatusNoResponse with no failure text recorded.
    return String("no reply came");
}

namespace {

struct ReplyFaultWords
{
    ReplyFault fault;
    char const* words;
};

// An entry holds at most the one placeholder {0,s}, filled with the caller's detail: a limit, a
// field's name or an address, depending on the fault. An entry with a second placeholder would
// find no argument for it, as ReplyFaultCause passes just one.
ReplyFaultWords const g_replyFaults[] = {
    {ReplyFault::Empty, "its reply was empty"},
    {ReplyFault::NotJson, "its reply is not JSON"},
    {ReplyFault::CutShort, "its reply was cut short: its JSON ends before the document does"},
    {ReplyFault::OverBudget,
     "its reply's document needed more than {0,s}, the most the collector gives one reply: it was not read further"},
    {ReplyFault::TooDeep, "its reply's JSON is nested too deep: more than {0,s} levels"},
    {ReplyFault::Encoding, "its reply is compressed in an encoding the collector does not read"},
    {ReplyFault::NotTheAnswer, "its reply is JSON but not the answer asked for: it holds no {0,s}"},
    {ReplyFault::NoLocation, "it answered a redirect without a Location"},
    {ReplyFault::RedirectLoop, "it redirected back to '{0,s}', where the request was already sent: a redirect loop"},
    {ReplyFault::RedirectAgain, "it redirected once more, to '{0,s}', and the request follows one redirect at most"},
    {ReplyFault::NoneListed, "it lists no {0,s}"},
    {ReplyFault::NotAName, "the {0,s} it gives cannot name a file: it is empty, holds a path or a control character"},
    {ReplyFault::NotAZip, "the archive {0,s} it sent cannot be read as a zip file"},
    {ReplyFault::OtherServer,
     "its reply names '{0,s}', which is on another server than the array: nothing was sent there"},
};

} // namespace

// The meaning of `detail` depends on the fault, so a caller must pass what that fault's sentence
// expects; for a fault such as Empty or NotJson it is ignored.
String ReplyFaultCause(ReplyFault fault, IString const& detail)
{
    for (ReplyFaultWords const& entry : g_replyFaults) {
        if (entry.fault != fault)
            continue;
        // Words without a detail are no format: the detail has no place in them.
        if (std::string_view(entry.words).find("{0,s}") == std::string_view::npos)
            return String(entry.words);
        return String(FixedString(entry.words, FormatArgs(detail)));
    }
    // Reached for a fault that has no entry in the table, so a new enumerator still gives a
    // readable sentence until its words are added.
    return String("its reply could not be used");
}

// ---- Replies the session gave up on the way in

String ReplySizeWords(int64_t bytes)
{
    // A larger unit is used only when it divides the size exactly, so a stated limit is never
    // rounded: 1,048,576 gives 1 MB, 2048 gives 2 KB, and 1536 stays in bytes. Zero is below both
    // units and is given in bytes.
    int64_t const megabyte = int64_t(1) << 20;
    int64_t const kilobyte = int64_t(1) << 10;
    if (bytes >= megabyte && bytes % megabyte == 0)
        return String(FixedString("{0,n64} MB", FormatArgs(static_cast<long long>(bytes / megabyte))));
    if (bytes >= kilobyte && bytes % kilobyte == 0)
        return String(FixedString("{0,n64} KB", FormatArgs(static_cast<long long>(bytes / kilobyte))));
    return String(FixedString("{0,n64} bytes", FormatArgs(static_cast<long long>(bytes))));
}

// Explains a reply the session gave up, and returns an empty text when it gave none up;
// HttpFailureCause takes that as the sign to go on to the next cause. The unit of _refusalLimit
// depends on the refusal: bytes for the sizes, bytes a second for the rate floor, seconds for the
// deadline.
String ReplyRefusalCause(Http::WebResult const& result)
{
    // Worded as a size before the kind is known. The TooSlow case, whose limit is in seconds, does
    // not use it and formats the raw number instead.
    String const limit = ReplySizeWords(result._refusalLimit);
    switch (result._refusal) {
    case HttpReplyRefusal::None:
        break;
    case HttpReplyRefusal::TooLarge:
        return String(FixedString("its reply was larger than {0,s}, the most the collector takes of it: it was "
                                  "refused unread",
                                  FormatArgs(limit)));
    case HttpReplyRefusal::HeaderLineTooLong:
        return String(FixedString("its reply has a header line longer than {0,s}, the most the collector takes: it "
                                  "was refused unread",
                                  FormatArgs(limit)));
    case HttpReplyRefusal::HeaderTooLarge:
        return String(FixedString("its reply's headers were larger than {0,s}, the most the collector takes: it "
                                  "was refused unread",
                                  FormatArgs(limit)));
    case HttpReplyRefusal::BelowRateFloor:
    case HttpReplyRefusal::SendStalled: {
        // Whole seconds of the window judged, never more than it was: a window is at least a minute.
        long long const seconds = static_cast<long long>(result._refusalMs / 1000);
        long long const bytes = static_cast<long long>(result._refusalBytes);
        String const floor = ReplySizeWords(result._refusalLimit);
        if (result._refusal == HttpReplyRefusal::SendStalled)
            return String(FixedString("it stopped taking the request: it took {0,n64} bytes of it in the last {1,n64} "
                                      "s, below the {2,s} a second the collector waits for",
                                      FormatArgs(bytes, seconds, floor)));
        return String(FixedString("its reply slowed below {2,s} a second: it sent {0,n64} bytes in the last {1,n64} s",
                                  FormatArgs(bytes, seconds, floor)));
    }
    case HttpReplyRefusal::TooSlow: {
        // Whole seconds, rounded up: a reply given up at 299.6 s was not given up "in 299 s".
        long long const seconds = static_cast<long long>((result._refusalMs + 999) / 1000);
        return String(FixedString("it sent its reply too slowly: {0,n64} bytes in {1,n64} s, and a whole reply "
                                  "is awaited {2,n} s at most",
                                  FormatArgs(static_cast<long long>(result._refusalBytes), seconds,
                                             static_cast<int>(result._refusalLimit))));
    }
    }
    // None arrives here through its break, and so does a value outside the enumeration.
    return String();
}

} // namespace Qorva
