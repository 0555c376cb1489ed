/*
 * Builds JSON objects through the property-adding calls or the parser and checks how their member
 * collection behaves: order, lookup by name, replacement, and moving members between objects. The
 * tests read node fields directly and compare lookup by name with lookup by position, so both
 * views must agree on one node. Object sizes run from empty to 300,000 members, so that small and
 * large collections go through the same checks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"

namespace Qorva {
namespace {

// Release gives up the returned holder's node, and the unique_ptr then deletes it when the test is
// done.
std::unique_ptr<Json> NewRoot()
{
    return std::unique_ptr<Json>(Json::GetRootNode().Release());
}

// A null name gets its own spelling so that it can't pass for an empty one, and the length is used
// so that a NUL byte does not cut the name.
std::string Name(Json const& node)
{
    return node._name.IsNull() ? "(null)" : std::string(node._name.GetPtr(), static_cast<size_t>(node._name.GetLength()));
}

std::vector<std::string> Names(Json const& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object._children.Count(); ++i)
        names.push_back(Name(*object._children[i]));
    return names;
}

std::string Member(int i)
{
    return "member number " + std::to_string(i);
}

class JsonMembersTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
};

// Small objects are scanned, large ones indexed: both keep the insertion order, find every
// name, and a name added again takes the old member's place.
TEST_F(JsonMembersTest, ANameAddedAgainReplacesTheMemberInItsPlace)
{
    // With 34 members the names at 0, 3 and so on up to 33 are added again, so both the first and
    // the last member get replaced.
    for (int size : {1, 3, 32, 33, 34, 500}) {
        SCOPED_TRACE(size);
        std::unique_ptr<Json> root = NewRoot();
        std::vector<std::string> expected;
        for (int i = 0; i < size; ++i) {
            root->AddChildPropertyInt(String(Member(i)), i);
            expected.push_back(Member(i));
        }
        // The new value is a string where the old one was an integer, so a lookup that still
        // reaches the old node fails on the type.
        for (int i = 0; i < size; i += 3)
            root->AddChildPropertyString(String(Member(i)), String("again " + std::to_string(i)));
        EXPECT_EQ(Names(*root), expected);
        for (int i = 0; i < size; ++i) {
            Json* member = root->_children.GetItem(String(Member(i)));
            ASSERT_NE(member, nullptr) << i;
            // Compares addresses, not content: a lookup left pointing at a replaced node would
            // differ from the node at that position.
            EXPECT_EQ(member, root->_children[i].ptr());
            if (i % 3 == 0) {
                ASSERT_EQ(member->_type, Json::TypeString);
                EXPECT_STREQ(member->_stringValue.GetPtr(), ("again " + std::to_string(i)).c_str());
            } else {
                EXPECT_EQ(member->_intValue, i);
            }
        }
        EXPECT_EQ(root->_children.GetItem(String("no such member")), nullptr);
        // Positions end at size - 1, so size is the first one refused.
        EXPECT_THROW(root->_children[size], IndexOutOfRangeException);
    }
}

TEST_F(JsonMembersTest, ANullNameAndAnEmptyOneAreTwoMembers)
{
    for (int padding : {0, 40}) {
        SCOPED_TRACE(padding);
        std::unique_ptr<Json> root = NewRoot();
        for (int i = 0; i < padding; ++i)
            root->AddChildPropertyInt(String(Member(i)), i);
        root->AddChildProperty(String())->_type = Json::TypeNull;
        root->AddChildPropertyString(StaticString(""), "empty");
        root->AddChildPropertyString(StaticString(""), "empty again");
        // Three adds leave two members, because the second empty name replaces the first: 42 in
        // all with the padding of 40.
        ASSERT_EQ(root->_children.Count(), padding + 2);
        Json* empty = root->_children.GetItem(StaticString(""));
        Json* null = root->_children.GetItem(String());
        ASSERT_NE(empty, nullptr);
        ASSERT_NE(null, nullptr);
        EXPECT_STREQ(empty->_stringValue.GetPtr(), "empty again");
        EXPECT_EQ(null->_type, Json::TypeNull);
    }
}

// Members moved from one object to another, below and above the index size on both sides.
TEST_F(JsonMembersTest, ClaimAllMovesEveryMemberAndASharedNameKeepsItsPlace)
{
    for (int size : {0, 2, 40}) {
        SCOPED_TRACE(size);
        std::unique_ptr<Json> to = NewRoot();
        std::unique_ptr<Json> from = NewRoot();
        for (int i = 0; i < size; ++i)
            to->AddChildPropertyInt(String(Member(i)), i);
        from->AddChildPropertyString("only in from", "x");
        if (size > 0)
            from->AddChildPropertyInt(String(Member(0)), -1);
        for (int i = 0; i < 50; ++i)
            from->AddChildPropertyInt(String("from " + std::to_string(i)), 1000 + i);
        to->_children.ClaimAll(from->_children);
        EXPECT_EQ(from->_children.Count(), 0);
        // The source brings 50 numbered members and "only in from"; the shared name adds none, so
        // size 40 ends with 91.
        EXPECT_EQ(to->_children.Count(), size + 51);
        if (size > 0) {
            EXPECT_EQ(Name(*to->_children[0]), Member(0));
            EXPECT_EQ(to->_children[0]->_intValue, -1);
        }
        EXPECT_EQ(Name(*to->_children[size]), "only in from");
        Json* last = to->_children.GetItem(StaticString("from 49"));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->_intValue, 1049);
        // The emptied object must take members again, with nothing of the moved ones left in its
        // lookup.
        from->AddChildPropertyInt("reused", 1);
        EXPECT_EQ(from->_children.Count(), 1);
    }
}

// A peer's object of many members, or of one name repeated, costs a lookup per member, not a
// scan of all the others.
TEST_F(JsonMembersTest, AHugeObjectFromAPeerParsesWithEveryMemberFound)
{
    // Comparing each distinct name with those before it would take about 45 billion comparisons.
    constexpr int Count = 300000;
    std::string distinct = "{";
    std::string repeated = "{";
    for (int i = 0; i < Count; ++i) {
        std::string const comma = i > 0 ? "," : "";
        distinct += comma + "\"k" + std::to_string(i) + "\":" + std::to_string(i);
        repeated += comma + "\"same\":" + std::to_string(i);
    }
    distinct += "}";
    repeated += "}";
    std::unique_ptr<Json> many(Json::Parse(String(distinct)).Release());
    ASSERT_EQ(many->_type, Json::TypeObject);
    ASSERT_EQ(many->_children.Count(), Count);
    for (int i : {0, 1, Count / 2, Count - 1}) {
        Json* member = many->_children.GetItem(String("k" + std::to_string(i)));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->_intValue, i);
    }
    std::unique_ptr<Json> one(Json::Parse(String(repeated)).Release());
    ASSERT_EQ(one->_type, Json::TypeObject);
    ASSERT_EQ(one->_children.Count(), 1);
    // The last of the repeated values wins, 299999, while the count stays at one.
    EXPECT_EQ(one->_children[0]->_intValue, Count - 1);
}

} // namespace
} // namespace Qorva
