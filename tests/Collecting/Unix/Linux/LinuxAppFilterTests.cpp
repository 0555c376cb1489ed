// The stock-package table: the byte order its halving lookup relies on, and the lookup itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Collecting/Unix/Linux/LinuxAppFilter.h"
#include "Core/Strings/StaticString.h"

namespace Qorva::Test {
namespace {

// Guards the table of package names and the lookup that halves it. The first test checks the order
// of the rows, since a row out of place can hide itself or others from the search. The second
// looks up each row, then names that are close to rows or lie outside the table.
TEST(LinuxAppFilterTest, TheRowsAreInStrictByteOrder)
{
    // The count and both end rows are fixed here, so a changed table means changing these lines
    // too.
    ASSERT_EQ(4756, LinuxAppFilter::Count);
    EXPECT_STREQ("3ddiag", LinuxAppFilter::Table[0].GetPtr());
    EXPECT_STREQ("zypper", LinuxAppFilter::Table[LinuxAppFilter::Count - 1].GetPtr());
    // The comparison is strict, so a doubled row fails as well as a misplaced one.
    for (int i = 1; i < LinuxAppFilter::Count; ++i)
        ASSERT_LT(std::strcmp(LinuxAppFilter::Table[i - 1].GetPtr(), LinuxAppFilter::Table[i].GetPtr()), 0)
            << LinuxAppFilter::Table[i - 1].GetPtr() << " / " << LinuxAppFilter::Table[i].GetPtr();
}

TEST(LinuxAppFilterTest, EveryRowIsFoundAndNearNamesAreNot)
{
    for (int i = 0; i < LinuxAppFilter::Count; ++i)
        ASSERT_TRUE(LinuxAppFilter::Contains(LinuxAppFilter::Table[i])) << LinuxAppFilter::Table[i].GetPtr();
    struct Case
    {
        char const* name;
        // bas and bash2 are shorter and longer than the row bash, and Bash shows that case counts.
        // 0 sorts before the first row and zzz after the last, which tries both ends of the
        // search.
        bool found;
    } const cases[] = {
        {"3ddiag", true},  {"zypper", true}, {"bash", true},       {"zsh", true},   {"Bash", false},
        {"bash2", false},  {"bas", false},   {"myapp", false},     {"", false},     {"0", false},
        {"zzz", false},    {"zypper-", false}, {"acme-agent", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.found, LinuxAppFilter::Contains(StaticString(c.name))) << c.name;
}

} // namespace
} // namespace Qorva::Test
