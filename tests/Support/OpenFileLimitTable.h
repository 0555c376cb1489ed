// OpenFileLimitTable: the program run once at each open-file limit from too few descriptors to
// start to enough to finish, and what a run that ran short of them must show.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Qorva::Test {

constexpr unsigned long FewestOpenFiles = 4;
constexpr unsigned long MostOpenFiles = 20;

// Runs the row once for each limit up to `most`, each in a thread of its own: a row is a program
// of its own that mostly waits on its terminal and its peers, so the table takes about as long as
// its slowest row.
inline void ForEachOpenFileLimit(std::function<void(unsigned long limit)> const& row,
                                 unsigned long most = MostOpenFiles)
{
    std::vector<std::thread> rows;
    for (unsigned long limit = FewestOpenFiles; limit <= most; ++limit) {
        rows.emplace_back([&row, limit] {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit));
            try {
                row(limit);
            } catch (std::exception const& error) {
                ADD_FAILURE() << error.what();
            }
        });
    }
    for (std::thread& thread : rows)
        thread.join();
}

// The console of a run that ended for want of descriptors names the limit, and none of the
// texts that would send the user after another cause.
inline void ExpectTheOpenFileLimitNamed(std::string const& screen, unsigned long limit)
{
    EXPECT_NE(screen.find("the open-file limit (ulimit -n) is " + std::to_string(limit)), std::string::npos)
        << screen;
    // A read that failed because the open before it did has no error of its own to give.
    for (char const* blame :
         {"Failed to detect any devices", "not found or is invalid", "Lost connection", "Input/output error"})
        EXPECT_EQ(screen.find(blame), std::string::npos) << blame << "\n" << screen;
}

} // namespace Qorva::Test
