/*
 * Checks which pointer holders delete their object, which only borrow it, and what they throw on
 * null or once ownership has moved on. Item counts its destructions in a static that the fixture
 * zeroes before each test, so a missing or extra delete shows as a wrong count. Thrown joins
 * exception type and message into one string for comparison.
 */
#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Framework/Reference/Reference.h"

using namespace Qorva;

namespace {

struct Item
{
    static int destroyed;
    ~Item() { ++destroyed; }
};
int Item::destroyed = 0;

template <class F> std::string Thrown(F&& action)
{
    try {
        action();
    } catch (Exception const& e) {
        return e.getExceptionType().std_str() + "|" + e.getMessage().std_str();
    }
    return "no exception";
}

class ReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override { Item::destroyed = 0; }
};

} // namespace

TEST_F(ReferenceTest, NullPointersAreRefusedWithTheirMessages)
{
    Item* none = nullptr;
    CanBeNull<Item> maybe(none);
    // For NeverNull the message tells the source: a raw null pointer is reported as ptr, a null
    // taken from another holder as that holder's _ptr.
    EXPECT_EQ(Thrown([&] { NeverNull<Item> n(none, __LINE__); }), "Null Ptr|ptr");
    EXPECT_EQ(Thrown([&] { NeverNull<Item> n(maybe, __LINE__); }), "Null Ptr|ReferenceBase<T>::_ptr");
    EXPECT_EQ(Thrown([&] { ConstNeverNull<Item> n(static_cast<const Item*>(none), __LINE__); }),
              "Null Ptr|ConstReferenceBase<T>::_ptr");
    EXPECT_EQ(Thrown([&] { NeverNullTransferable<Item> t(none); }), "Null Ptr|ptr");

    Item item;
    NeverNull<Item> borrowed(&item);
    EXPECT_EQ(borrowed.ptr(), &item);
    EXPECT_TRUE(maybe.IsNull());
}

TEST_F(ReferenceTest, TransferableIsHandedOnOnce)
{
    NeverNullTransferable<Item> holder(new Item());
    NeverNull<Item> borrowed(holder); // a borrow does not exchange
    NeverNullTransfer<Item> transfer(holder);
    Item* taken = transfer.Release();
    EXPECT_TRUE(holder.IsExchanged());
    EXPECT_EQ(taken, borrowed.ptr());

    EXPECT_EQ(Thrown([&] { holder.Release(); }), "Ownership Already Exchanged|Ownership Already Exchanged");
    EXPECT_EQ(Thrown([&] { (void)holder.operator->(); }), "Ownership Already Exchanged|Ownership Already Exchanged");
    EXPECT_EQ(Thrown([&] { NeverNullTransfer<Item> again(holder); }),
              "Ownership Already Exchanged|Ownership Already Exchanged");
    EXPECT_EQ(Thrown([&] { NeverNull<Item> b(holder); }), "Ownership Already Exchanged|Ownership Already Exchanged");
    // The nullable transfer turns an exchanged holder into null, where NeverNullTransfer above
    // throws.
    CanBeNullTransfer<Item> quiet(holder);
    EXPECT_TRUE(quiet.IsNull());
    holder.Dispose(); // silent once exchanged
    EXPECT_EQ(Item::destroyed, 0);
    // Release left the caller as the only owner, so the test has to delete the object itself.
    delete taken;
}

TEST_F(ReferenceTest, HoldersDeleteWhatTheyStillOwn)
{
    {
        NeverNullTransferable<Item> kept(new Item());
        CanBeNullTransferable<Item> empty;
        CanBeNullTransferable<Item> full(new Item());
    }
    EXPECT_EQ(Item::destroyed, 2);

    Item::destroyed = 0;
    {
        CanBeNullOwner<Item> owner(new Item());
        NeverNullTransferable<Item> next(new Item());
        // Assign deletes the owner's first object and takes over the one from next, hence one
        // destruction so far.
        owner.Assign(next);
        EXPECT_EQ(Item::destroyed, 1);
        EXPECT_TRUE(next.IsExchanged());
        // An exchanged holder still costs the owner its old object.
        EXPECT_EQ(Thrown([&] { owner.Assign(next); }), "Ownership Already Exchanged|Ownership Already Exchanged");
        EXPECT_EQ(Item::destroyed, 2);
        EXPECT_TRUE(owner.IsNull());
        // The failed Assign left the owner empty, so this one destroys nothing; the third
        // destruction comes when the owner goes out of scope.
        owner.Assign(CanBeNullTransfer<Item>(new Item()));
    }
    EXPECT_EQ(Item::destroyed, 3);
}

TEST_F(ReferenceTest, LeaseDeletesOnlyWhenOwned)
{
    Item borrowed;
    {
        // The object is on the stack, so a delete through this unowned lease would be invalid.
        // Dispose only clears the lease, and the single destruction counted below belongs to
        // owned.
        CanBeNullLease<Item> lease(&borrowed, false);
        lease.Dispose();
        EXPECT_TRUE(lease.IsNull());
        CanBeNullLease<Item> owned(new Item(), true);
    }
    EXPECT_EQ(Item::destroyed, 1);

    Item* raw = new Item();
    ReferenceBase<Item>* base = nullptr;
    CanBeNull<Item> plain(raw);
    base = &plain;
    base->DeletePtr();
    EXPECT_EQ(plain.ptr(), nullptr);
    EXPECT_EQ(Item::destroyed, 2);
}
