// When a given-up loop is tried again, as a back-end meets it: each try at the first poll at or
// after its time counted from the give-up, each failed try seen at the poll after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Collecting/Unix/LoopRetry.h"

namespace Qorva::Test {
namespace {

constexpr uint64_t Minute = 600000000ULL;

// The minutes after the give-up (at a poll) of the polls that try the loop again, over the given
// minutes, when every try fails and is seen failing at the poll after it.
std::vector<int> TriesAtPolls(int pollMinutes, int minutes)
{
    uint64_t const givenUp = 1000 * Minute;
    uint64_t due = NextLoopRetryTicks(givenUp, givenUp);
    uint64_t tried = 0;
    bool running = false;
    std::vector<int> tries;
    for (int at = pollMinutes; at <= minutes; at += pollMinutes) {
        uint64_t const now = givenUp + static_cast<uint64_t>(at) * Minute;
        // The try of the last poll is seen failing: given up again.
        if (running) {
            running = false;
            due = NextLoopRetryTicks(givenUp, tried);
        }
        if (now >= due) {
            tries.push_back(at);
            tried = now;
            running = true;
        }
    }
    return tries;
}

TEST(LoopRetry, EachTryComesAtTheFirstPollOfItsTimeAfterTheGiveUp)
{
    struct Case
    {
        int pollMinutes;
        std::vector<int> tries;
    } const cases[] = {
        // 1, 2, 4, 8 and 16 minutes, then 46, 76, 106: a try seen failing a poll late delays
        // none of them.
        {1, {1, 2, 4, 8, 16, 46, 76, 106}},
        {2, {2, 4, 8, 16, 46, 76, 106}},
        // One try for the times a poll spans (1, 2 and 4 at 5; 8 at 10; 16 at 20).
        {5, {5, 10, 20, 50, 80, 110}},
        {10, {10, 20, 50, 80, 110}},
        {60, {60, 120}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TriesAtPolls(c.pollMinutes, 120), c.tries) << "polls of " << c.pollMinutes << " minutes";
    EXPECT_EQ(LoopRetryText(), "It is tried again after 1, 2, 4, 8 and 16 minutes, then every 30 minutes.");
}

} // namespace
} // namespace Qorva::Test
