/*
 * Follows one chain of redirects by keeping a normalised text of each place it has been. Start
 * records the first address, then Next judges each target and records it only when the verdict is
 * Follow. The text functions turn a target and a verdict into words for the console.
 */
#include "Core/Net/Http/RedirectTrail.h"

#include <algorithm>
#include <cctype>

#include "Core/Net/Http/Url.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// A Location is a peer's text: the console gets the head of a long one.
constexpr size_t ShownTargetLimit = 256;

// The scheme, host (letter case aside), port and path: what makes two requests go to one place.
std::string Place(Url const& url)
{
    std::string host = string_span(url._host).std_str();
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::string(url._https ? "https://" : "http://") + host + ":" + std::to_string(url._port) +
           string_span(url._path).std_str();
}

} // namespace

bool IsHttpRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void RedirectTrail::Start(Url const& start)
{
    _visited.clear();
    _refusal = RedirectRefusal::None;
    // An address that does not parse has no place to compare with, so the trail then starts empty.
    if (start._valid)
        _visited.push_back(Place(start));
}

RedirectVerdict RedirectTrail::Next(Url const& resolved, IString const& written, int followed, int limit)
{
    // Stored on every call, so Refusal() speaks of the latest target only.
    _refusal = RefuseRedirect(resolved, written);
    if (_refusal != RedirectRefusal::None)
        return RedirectVerdict::Refused;
    std::string const place = Place(resolved);
    if (std::find(_visited.begin(), _visited.end(), place) != _visited.end())
        return RedirectVerdict::Loop;
    // `followed` counts the redirects already taken: with a limit of 1, 0 passes and 1 gives
    // TooMany. A loop is reported as such even at the limit.
    if (followed >= limit)
        return RedirectVerdict::TooMany;
    _visited.push_back(place);
    return RedirectVerdict::Follow;
}

String ShownRedirectTarget(IString const& target)
{
    // Masking comes before the cut: a cut could remove the '@' by which a password is recognised
    // and leave its start readable.
    std::string shown = string_span(ShownAddress(target)).std_str();
    bool const cut = shown.size() > ShownTargetLimit;
    if (cut)
        shown.resize(ShownTargetLimit);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (cut)
        shown += "...";
    return String(shown);
}

String RedirectNotFollowedCause(RedirectVerdict verdict, IString const& shownTarget, RedirectRefusal refusal,
                                int limit)
{
    switch (verdict) {
    case RedirectVerdict::Refused:
        return String(FixedString("it redirected the collector to '{0,s}', which was refused: {1,s}",
                                  FormatArgs(shownTarget, RedirectRefusalText(refusal))));
    case RedirectVerdict::Loop:
        return String(FixedString("it redirected the collector back to '{0,s}', where it had been already: a "
                                  "redirect loop",
                                  FormatArgs(shownTarget)));
    case RedirectVerdict::TooMany:
        return String(FixedString("it redirected the collector more than {0,n} times", FormatArgs(limit)));
    // A followed redirect has no cause to tell, so the text is empty.
    case RedirectVerdict::Follow:
        break;
    }
    return String("");
}

} // namespace Qorva
