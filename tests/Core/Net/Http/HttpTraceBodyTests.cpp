// The share of a server's body that reaches the trace.
#include <gtest/gtest.h>

#include <string>

#include "Core/Net/Http/HttpTraceBody.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

TEST(HttpTraceBodyTest, ABodyPastTheLimitKeepsItsHeadAndItsSize)
{
    std::string const euro = "\xE2\x82\xAC";
    struct Case
    {
        std::string body;
        std::string shown;
    } const cases[] = {
        {"", ""},
        {"<fault>refused</fault>", "<fault>refused</fault>"},
        {std::string(4096, 'a'), std::string(4096, 'a')},
        {std::string(4097, 'a'), std::string(4096, 'a') + "... (4097 bytes in all)"},
        {std::string(1 << 20, 'x'), std::string(4096, 'x') + "... (1048576 bytes in all)"},
        // The limit falls inside a three-byte character: the character goes whole.
        {std::string(4095, 'a') + euro + "tail", std::string(4095, 'a') + "... (4102 bytes in all)"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Text(HttpTraceBody(c.body.data(), c.body.size())), c.shown) << c.body.size();
}

} // namespace
} // namespace Qorva::Test
