/*
 * Checks the growth, bounds, removal and handing over of two lists: List, which owns the objects
 * behind its pointers, and SimpleList, which holds values. Ownership is made visible by Item,
 * whose destructor raises a shared counter that the fixture resets before each test. A wrong count
 * therefore means a leak or an object deleted twice.
 */
#include <string>

#include <gtest/gtest.h>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Exception.h"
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

// Turns an exception into "type|message", so one comparison covers both. Exceptions of other types
// pass through and fail the test.
template <class F> std::string Thrown(F&& action)
{
    try {
        action();
    } catch (Exception const& e) {
        return e.getExceptionType().std_str() + "|" + e.getMessage().std_str();
    }
    return "no exception";
}

// The caller owns the list and has to delete it, which also deletes the items still in it.
List<Item>* Filled(int n)
{
    auto* list = new List<Item>();
    for (int i = 0; i < n; ++i)
        list->Add(new Item(i));
    return list;
}

std::string Values(List<Item> const& list)
{
    std::string out;
    for (Item* item : list)
        out += std::to_string(item->value) + ",";
    return out;
}

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override { Item::destroyed = 0; }
};

} // namespace

TEST_F(ListTest, GrowsByDoublingAndKeepsOrder)
{
    List<Item> list;
    EXPECT_EQ(list.Capacity(), 16);
    for (int i = 0; i < 17; ++i)
        list.Add(new Item(i));
    // The 17th item no longer fits into 16 places, so the capacity doubles.
    EXPECT_EQ(list.Capacity(), 32);
    EXPECT_EQ(list.Count(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(list[i]->value, i);
    EXPECT_EQ(Thrown([&] { list.Add(nullptr); }), "Null Ptr|ptr");
}

TEST_F(ListTest, IndexOutOfRange)
{
    List<Item> list;
    list.Add(new Item(0));
    EXPECT_EQ(Thrown([&] { (void)list[1]; }), "Out Of Range|Out Of Range");
    EXPECT_EQ(Thrown([&] { (void)list[-1]; }), "Out Of Range|Out Of Range");
    SimpleList<int> values;
    values.Add(1);
    EXPECT_EQ(Thrown([&] { (void)values[1]; }), "Out Of Range|Specified index does not exist");
    EXPECT_EQ(Thrown([&] { (void)values[-1]; }), "Out Of Range|Specified index does not exist");
}

TEST_F(ListTest, RemoveAtAndClearDeleteItems)
{
    List<Item>* list = Filled(3);
    // Removing at an index outside the list does nothing, unlike reading there, which throws.
    list->RemoveAt(3);
    list->RemoveAt(-1);
    EXPECT_EQ(Item::destroyed, 0);
    list->RemoveAt(0);
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_EQ(Values(*list), "1,2,");
    list->Clear();
    EXPECT_EQ(Item::destroyed, 3);
    EXPECT_EQ(list->Count(), 0);
    // Clearing deletes the items but leaves a usable list with a capacity of 16.
    EXPECT_EQ(list->Capacity(), 16);
    list->Add(new Item(9));
    delete list;
    EXPECT_EQ(Item::destroyed, 4);
}

TEST_F(ListTest, ClaimMovesEverything)
{
    List<Item>* source = Filled(20);
    List<Item> target;
    target.Add(new Item(99));
    // The target first deletes what it held, the item 99, and then takes over all 20. The source
    // is left without storage, hence capacity 0.
    target.Claim(*source);
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_EQ(target.Count(), 20);
    EXPECT_EQ(source->Count(), 0);
    EXPECT_EQ(source->Capacity(), 0);
    source->Add(new Item(5)); // grows again from 16
    EXPECT_EQ(source->Capacity(), 16);
    delete source;
}

TEST_F(ListTest, ClaimPartialCutsABatch)
{
    List<Item>* source = Filled(5);
    List<Item> batch;
    batch.ClaimPartial(*source, 3);
    EXPECT_EQ(Values(batch), "0,1,2,");
    EXPECT_EQ(Values(*source), "3,4,");
    EXPECT_EQ(Thrown([&] { batch.ClaimPartial(*source, 3); }), "Out Of Range|Out Of Range");
    EXPECT_EQ(Item::destroyed, 3); // the batch let its items go before it refused
    EXPECT_EQ(source->Count(), 2);
    // Claiming nothing is allowed and leaves the source as it was.
    batch.ClaimPartial(*source, 0);
    EXPECT_EQ(source->Count(), 2);

    List<Item>* big = Filled(40);
    List<Item> large;
    large.ClaimPartial(*big, 40);
    EXPECT_EQ(large.Count(), 40);
    // A claim beyond the starting capacity makes room for exactly the number asked for, not for
    // the next doubling.
    EXPECT_EQ(large.Capacity(), 40);
    EXPECT_EQ(big->Count(), 0);
    delete big;
    delete source;
    // Three items went with the refused claim and two with source; big was empty, and the 40 in
    // large are still alive.
    EXPECT_EQ(Item::destroyed, 5);
}

TEST_F(ListTest, SimpleListHoldsCopies)
{
    SimpleList<String> list;
    for (int i = 0; i < 20; ++i)
        list.Add(String(std::to_string(i)));
    EXPECT_EQ(list.Capacity(), 32);
    list.RemoveAt(0);
    // As with List, an index out of range is ignored, so 19 of 20 remain.
    list.RemoveAt(100);
    EXPECT_EQ(list.Count(), 19);
    EXPECT_EQ(std::string(list[0].GetPtr()), "1");
    EXPECT_EQ(std::string(list[18].GetPtr()), "19");

    SimpleList<String> copy = list;
    copy[0] = String("changed");
    EXPECT_EQ(std::string(list[0].GetPtr()), "1");
    SimpleList<String> moved = std::move(copy);
    EXPECT_EQ(moved.Count(), 19);

    SimpleList<Item*> pointers; // never deletes what it points to
    // This item is on the stack, so a list that deleted its pointers would break here.
    Item kept(1);
    pointers.Add(&kept);
}
