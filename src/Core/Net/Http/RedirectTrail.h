// RedirectTrail: the rule every service's client applies to a redirect it may follow: which
// answers are redirects, when a chain of them comes back to where it has been (a loop), and the
// words the console says a redirect and a redirect not followed with.
#pragma once

#include <string>
#include <vector>

#include "Core/Net/Http/RedirectRefusal.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;
class Url;

// A 3xx answer that names another address in its Location (301, 302, 303, 307, 308).
bool IsHttpRedirect(int status);

enum class RedirectVerdict
{
    Follow,
    // RefuseRedirect refuses the target (why: RedirectTrail::Refusal).
    Refused,
    // The target is an address the chain has already been at.
    Loop,
    // More redirects than the caller follows.
    TooMany,
};

// The addresses one chain of redirects has been at, from the first request's. A client keeps one
// for each start from its configured address, so that a service answering every push with the
// same redirect is seen as a loop at the first one, not followed again and again.
class RedirectTrail
{
public:
    RedirectTrail() = default;
    explicit RedirectTrail(Url const& start) { Start(start); }

    // Forgets the chain: the next one starts at `start`.
    void Start(Url const& start);
    // The verdict on a redirect to `resolved` (`written` as the peer wrote it), the credentials
    // first, then a loop, then `followed` against `limit`; Follow records the target.
    RedirectVerdict Next(Url const& resolved, IString const& written, int followed, int limit);
    RedirectRefusal Refusal() const { return _refusal; }

private:
    std::vector<std::string> _visited;
    RedirectRefusal _refusal = RedirectRefusal::None;
};

// A target as the console and the trace show it: its password masked, control characters
// written as '?', and cut at a bound (a peer chooses its length).
String ShownRedirectTarget(IString const& target);

// Why a redirect is not followed, in the console's words ("it redirected the collector back to
// 'https://host/a', where it had been already: a redirect loop"). `shownTarget` as
// ShownRedirectTarget gives it; `limit` the redirects followed at most.
String RedirectNotFollowedCause(RedirectVerdict verdict, IString const& shownTarget, RedirectRefusal refusal,
                                int limit);

} // namespace Qorva
