// The rule every service's client applies to a redirect: the verdict on each hop of a chain, and
// the words a redirect and its cause are said with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Http/Url.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

struct Hop
{
    std::string written;
    RedirectVerdict verdict;
};

// Each chain starts at https://svc.example/a and follows at most two redirects; a hop is resolved
// against the address before it, as the clients do.
TEST(RedirectTrailTest, EachHopOfAChainIsFollowedRefusedOrSeenAsALoopOrOneTooMany)
{
    struct Case
    {
        char const* name;
        std::vector<Hop> hops;
    } const cases[] = {
        {"two hops, then one too many",
         {{"/b", RedirectVerdict::Follow}, {"https://other.example/c", RedirectVerdict::Follow},
          {"/d", RedirectVerdict::TooMany}}},
        {"back to itself", {{"https://svc.example/a", RedirectVerdict::Loop}}},
        {"back to itself in other letter case and with its port",
         {{"https://SVC.example:443/a", RedirectVerdict::Loop}}},
        {"back to the start after a hop", {{"/b", RedirectVerdict::Follow}, {"/a", RedirectVerdict::Loop}}},
        // A loop is said as one even where the count would end the chain too.
        {"a loop at the limit",
         {{"/b", RedirectVerdict::Follow}, {"/c", RedirectVerdict::Follow}, {"/b", RedirectVerdict::Loop}}},
        {"another path of the same host", {{"/a?x=1", RedirectVerdict::Follow}}},
        {"another port of the same host", {{"https://svc.example:8443/a", RedirectVerdict::Follow}}},
        {"plain http", {{"http://svc.example/a", RedirectVerdict::Refused}}},
        {"credentials before a loop", {{"https://u:pw@svc.example/a", RedirectVerdict::Refused}}},
        // Relative references name the address they resolve to.
        {"back to itself without a scheme", {{"//SVC.example/a", RedirectVerdict::Loop}}},
        {"back to itself through dot segments", {{"./b/../a", RedirectVerdict::Loop}}},
        {"a query alone, then back", {{"?x=1", RedirectVerdict::Follow}, {"a", RedirectVerdict::Loop}}},
        {"another server without a scheme", {{"//other.example:8443/", RedirectVerdict::Follow}}},
        {"credentials without a scheme", {{"//u:pw@other.example/a", RedirectVerdict::Refused}}},
        {"a scheme other than http", {{"ftp://svc.example/a", RedirectVerdict::Refused}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Url current(String("https://svc.example/a"));
        RedirectTrail trail(current);
        int followed = 0;
        for (Hop const& hop : c.hops) {
            SCOPED_TRACE(hop.written);
            Url next;
            next.SetFromRelative(current, String(hop.written));
            RedirectVerdict const verdict = trail.Next(next, String(hop.written), followed, 2);
            EXPECT_EQ(verdict, hop.verdict);
            if (verdict != RedirectVerdict::Follow)
                break;
            ++followed;
            current = next;
        }
    }
}

TEST(RedirectTrailTest, RedirectStatusesAndTheWordsOfACauseNameWhereItPoints)
{
    for (int status : {301, 302, 303, 307, 308})
        EXPECT_TRUE(IsHttpRedirect(status)) << status;
    for (int status : {200, 300, 304, 305, 306, 400})
        EXPECT_FALSE(IsHttpRedirect(status)) << status;

    // A peer's Location reaches the console masked, without control characters and cut short.
    EXPECT_EQ(Text(ShownRedirectTarget(String("https://u:secret@host/x"))), "https://u:***@host/x");
    EXPECT_EQ(Text(ShownRedirectTarget(String("https://host/\x1b[2Jx"))), "https://host/?[2Jx");
    EXPECT_EQ(Text(ShownRedirectTarget(String("https://host/" + std::string(70000, 'a')))),
              "https://host/" + std::string(256 - 13, 'a') + "...");

    Http::WebResult result;
    result._status = 308;
    result._location = String("https://host/next");
    EXPECT_EQ(Text(HttpFailureCause(result)), "it answered HTTP 308 Permanent Redirect, pointing to 'https://host/next'");
    result._location = String("");
    EXPECT_EQ(Text(HttpFailureCause(result)), "it answered HTTP 308 Permanent Redirect");

    EXPECT_EQ(Text(RedirectNotFollowedCause(RedirectVerdict::Loop, String("https://host/a"), RedirectRefusal::None, 3)),
              "it redirected the collector back to 'https://host/a', where it had been already: a redirect loop");
    EXPECT_EQ(Text(RedirectNotFollowedCause(RedirectVerdict::TooMany, String("https://host/a"), RedirectRefusal::None, 3)),
              "it redirected the collector more than 3 times");
    EXPECT_EQ(Text(RedirectNotFollowedCause(RedirectVerdict::Refused, String("http://host/a"), RedirectRefusal::NotHttps,
                                            3)),
              "it redirected the collector to 'http://host/a', which was refused: the address does not use https");
}

} // namespace
} // namespace Qorva::Test
