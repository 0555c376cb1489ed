/*
 * Checks two maps from string keys to entries, and a search over an array that is already sorted.
 * BTree owns its objects and replaces the old one when a key comes again, while SimpleBTree stores
 * values and keeps the first. Both can also be read by index in the order the keys were added. The
 * destruction counter in Item shows whether the owning tree deletes each object once.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Containers/BTree.h"
#include "Core/Containers/PreSortedBList.h"
#include "Core/Containers/SimpleBTree.h"
#include "Core/Framework/Exception.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

using namespace Qorva;

namespace {

struct Item
{
    static int destroyed;
    explicit Item(int v) : value(v) {}
    virtual ~Item() { ++destroyed; }
    int value;
};
int Item::destroyed = 0;

class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override { Item::destroyed = 0; }
};

} // namespace

TEST_F(TreeTest, FindsByKeyAndListsInInsertionOrder)
{
    BTree<Item> tree;
    tree.Add(String("b"), new Item(1));
    tree.Add(String("a"), new Item(2));
    tree.Add(String("c"), new Item(3));
    tree.Add(String("A"), new Item(4)); // keys differing in case are different keys
    ASSERT_EQ(tree.Count(), 4);
    EXPECT_EQ(tree[0]->value, 1);
    EXPECT_EQ(tree[1]->value, 2);
    EXPECT_EQ(tree[2]->value, 3);
    EXPECT_EQ(tree.GetItem(StaticString("a"))->value, 2);
    EXPECT_EQ(tree.GetItem(StaticString("A"))->value, 4);
    EXPECT_EQ(tree.GetItem(StaticString("d")), nullptr);
    EXPECT_EQ(tree.GetItem(String()), nullptr);

    // A known key swaps the object in its old place: item 2 is deleted, the count stays 4 and
    // index 1 now gives 5.
    tree.Add(String("a"), new Item(5));
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_EQ(tree.Count(), 4);
    EXPECT_EQ(tree[1]->value, 5);
    EXPECT_EQ(tree.GetItem(StaticString("a"))->value, 5);

    Item* same = tree.GetItem(StaticString("c"));
    tree.Add(String("c"), same); // the very object already stored is kept, not deleted
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_EQ(tree.GetItem(StaticString("c"))->value, 3);

    try {
        (void)tree[4];
        // Reached only if the index check did not throw, since the valid indexes are 0 to 3.
        ADD_FAILURE();
    } catch (IndexOutOfRangeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Specified index does not exist");
    }
    tree.Clear();
    // One object went when "a" was replaced, and the four still stored go now.
    EXPECT_EQ(Item::destroyed, 5);
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.GetItem(StaticString("b")), nullptr);
}

TEST_F(TreeTest, SimpleTreeKeepsTheFirstValue)
{
    SimpleBTree<int> tree;
    tree.Add(String("k"), 1);
    tree.Add(String("k"), 2);
    tree.Add(String("j"), 3);
    EXPECT_EQ(tree.Count(), 2);
    int value = -1;
    EXPECT_TRUE(tree.TryGetItem(StaticString("k"), value));
    EXPECT_EQ(value, 1);
    // Reset so that the failed lookup below can be seen to leave the output alone.
    value = -1;
    EXPECT_FALSE(tree.TryGetItem(StaticString("K"), value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(tree[1], 3);
}

// A peer that sends keys in sorted order must not turn the tree into a list: adding, finding
// and destroying stay cheap and need no deep recursion.
TEST_F(TreeTest, SortedKeysFromAHostilePeer)
{
    constexpr int Keys = 200000;
    {
        BTree<Item> tree;
        SimpleBTree<int> plain;
        char key[16];
        for (int i = 0; i < Keys; ++i) {
            // The zero padding makes the text order equal the number order, so the keys really
            // arrive sorted: k00000009 comes before k00000010. Nine characters and the terminator
            // fit the array.
            std::snprintf(key, sizeof key, "k%08d", i);
            // The same array is rewritten for each key, so both trees must keep their own copy of
            // the text.
            tree.Add(StaticString(key), new Item(i));
            plain.Add(StaticString(key), i);
        }
        EXPECT_EQ(tree.Count(), Keys);
        // A step of 997 samples 201 keys across the whole range.
        for (int i = 0; i < Keys; i += 997) {
            std::snprintf(key, sizeof key, "k%08d", i);
            Item* found = tree.GetItem(StaticString(key));
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->value, i);
            int value = -1;
            EXPECT_TRUE(plain.TryGetItem(StaticString(key), value));
            EXPECT_EQ(value, i);
        }
        EXPECT_EQ(tree[Keys - 1]->value, Keys - 1);
    }
    // Counted after the block has ended, because destroying the tree is part of what is tested;
    // its 200000 objects must all be gone.
    EXPECT_EQ(Item::destroyed, Keys);
}

TEST(PreSortedBListTest, FindsEveryElementAndNothingElse)
{
    StaticString a("a"), b("b"), c("c"), d("d"), e("e"), f("f");
    // The list works on this array of pointers and relies on its order. An unsorted array would
    // make the search miss elements.
    IString const* items[] = {&a, &b, &c, &d, &e, &f};
    PreSortedBList list(items, 6);
    const char* keys[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.Find(StaticString(keys[i])), i) << keys[i];
    // These miss in different places: "bb" between two elements, the empty key before the first
    // and "z" after the last.
    EXPECT_EQ(list.Find(StaticString("bb")), -1);
    EXPECT_EQ(list.Find(StaticString("")), -1);
    EXPECT_EQ(list.Find(StaticString("z")), -1);
    // The key exists, but at index 5, outside the range searched.
    EXPECT_EQ(list.SearchWithinRange(StaticString("f"), 0, 3), -1);

    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        char key[8];
        // Only even numbers are stored, from 0000 to 1998, so each odd one is a gap to search for.
        std::snprintf(key, sizeof key, "%04d", i * 2);
        texts.emplace_back(key);
    }
    std::vector<String> strings(texts.begin(), texts.end());
    std::vector<IString const*> pointers;
    // The addresses are taken once the vector is complete, since growing it later would move the
    // strings and leave the pointers dangling.
    for (auto const& s : strings)
        pointers.push_back(&s);
    PreSortedBList big(pointers.data(), static_cast<int>(pointers.size()));
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(big.Find(strings[i]), i);
        char odd[16];
        std::snprintf(odd, sizeof odd, "%04d", i * 2 + 1);
        EXPECT_EQ(big.Find(StaticString(odd)), -1);
    }
}
