/*
 * Checks the counted Shared holder, its WeakShared companion and objects that hand out holders to
 * themselves through SharedFromThis. Holders of one object meet in a common block that can outlast
 * the object, so a holder or weak link may find it gone. Static destruction counters, zeroed by
 * the fixture, show when an object dies. The last test runs copies, releases and locks from
 * several threads at once.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Framework/Reference/Shared.h"

using namespace Qorva;

namespace {

// Counts destructions and poisons its marker, so a use after deletion shows in the stress test
// (and in the sanitizer trees).
struct Tracked
{
    // Atomic because in the stress test the last release, and with it the destructor, can run on a
    // worker thread.
    static std::atomic<int> destroyed;
    explicit Tracked(int v = 7) : value(v) {}
    virtual ~Tracked()
    {
        marker = 0;
        destroyed.fetch_add(1);
    }
    int value;
    int marker = 0x51A7ED;
};
std::atomic<int> Tracked::destroyed{0};

struct Derived : Tracked
{
    Derived() : Tracked(9) {}
};

struct Session : SharedFromThis<Session>
{
    static std::atomic<int> destroyed;
    ~Session() override { destroyed.fetch_add(1); }
    int id = 3;
};
std::atomic<int> Session::destroyed{0};

class SharedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tracked::destroyed = 0;
        Session::destroyed = 0;
    }
};

std::string NullPtrMessage(auto&& action)
{
    try {
        action();
    } catch (NullPtrException const& e) {
        return e.getExceptionType().std_str() + "|" + e.getMessage().std_str();
    }
    return "no exception";
}

} // namespace

TEST_F(SharedTest, CopiesCountAndTheLastReleaseDestroysTheObject)
{
    Shared<Tracked> a(new Tracked());
    EXPECT_EQ(a.use_count(), 1);
    {
        Shared<Tracked> b = a;
        EXPECT_EQ(a.use_count(), 2);
        Shared<Tracked> c;
        c = b;
        EXPECT_EQ(a.use_count(), 3);
    }
    EXPECT_EQ(a.use_count(), 1);
    a = a; // self-assignment changes nothing
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(Tracked::destroyed, 0);
    a.reset();
    EXPECT_FALSE(a);
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(SharedTest, DerivedObjectInBaseHolder)
{
    Shared<Tracked> base(new Derived());
    EXPECT_EQ(base->value, 9);
    base.reset();
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(SharedTest, EmptyAndExpiredHoldersThrowDataPtr)
{
    Shared<Tracked> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.ptr(), nullptr);
    EXPECT_EQ(NullPtrMessage([&] { (void)empty->value; }), "Null Ptr|data_ptr");

    WeakShared<Tracked> weak;
    {
        Shared<Tracked> owner(new Tracked());
        weak = owner;
        EXPECT_TRUE(weak);
        EXPECT_EQ(weak.lock()->value, 7);
    }
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_FALSE(weak);
    Shared<Tracked> late = weak.lock();
    EXPECT_FALSE(late);
    EXPECT_EQ(NullPtrMessage([&] { (void)late->value; }), "Null Ptr|data_ptr");

    WeakShared<Tracked> unset;
    // A link that was never assigned throws on lock, while the expired one above returns an empty
    // holder.
    EXPECT_EQ(NullPtrMessage([&] { (void)unset.lock(); }), "Null Ptr|_ref");
}

TEST_F(SharedTest, ResetValueReplacesTheObjectForEveryHolder)
{
    Shared<Tracked> a(new Tracked(1));
    Shared<Tracked> b = a;
    // The new object goes into the block that a and b share, so b sees 2 without being touched.
    a.reset_value(new Tracked(2));
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(b->value, 2);

    b.reset_value(nullptr);
    EXPECT_EQ(Tracked::destroyed, 2);
    EXPECT_FALSE(a);
    EXPECT_EQ(NullPtrMessage([&] { (void)a->value; }), "Null Ptr|data_ptr");
    // Holders still count after the object is gone: a count of 2 does not mean there is something
    // to read.
    EXPECT_EQ(a.use_count(), 2);

    Shared<Tracked> none;
    auto* spare = new Tracked(3);
    none.reset_value(spare); // nothing to replace in: the caller keeps ownership
    EXPECT_FALSE(none);
    delete spare;
}

TEST_F(SharedTest, AssignWithoutOwnershipStillOwnsPlainObjects)
{
    Shared<Tracked> a;
    // The false flag makes no difference for a type without SharedFromThis: the reset still
    // destroys the object.
    a.assign(new Tracked(), false);
    a.reset();
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(SharedTest, SharedFromThisOwnedByItsHolders)
{
    Shared<Session> a(new Session());
    Shared<Session> b = a->GetSharedPtr();
    EXPECT_EQ(a.block(), b.block());
    EXPECT_EQ(a.use_count(), 2);
    Shared<Session> c;
    c.assign(a.ptr(), true); // already shared: joins the same block
    EXPECT_EQ(c.block(), a.block());
    // Now c alone must keep the object alive; with a block of its own, these two releases would
    // already have destroyed it.
    a.reset();
    b.reset();
    EXPECT_EQ(Session::destroyed, 0);
    c.reset();
    EXPECT_EQ(Session::destroyed, 1);
}

TEST_F(SharedTest, SharedFromThisWithoutOwnerSurvivesItsHolders)
{
    Session session;
    EXPECT_FALSE(session.is_shared());
    ref_counted_base* first = nullptr;
    {
        // The object lives on the stack and no holder owns it, so releasing the last holder must
        // not delete it. That only ends the shared state, and the next GetSharedPtr starts again
        // at a count of 1.
        Shared<Session> a = session.GetSharedPtr();
        first = a.block();
        EXPECT_TRUE(session.is_shared());
        EXPECT_EQ(a->id, 3);
    }
    EXPECT_EQ(Session::destroyed, 0);
    EXPECT_FALSE(session.is_shared());
    Shared<Session> again = session.GetSharedPtr();
    EXPECT_TRUE(again);
    EXPECT_EQ(again.use_count(), 1);
    (void)first;
}

TEST_F(SharedTest, DestroyedSharedFromThisObjectLeavesHoldersEmpty)
{
    Shared<Session> holder;
    {
        Session session;
        // holder outlives session, whose destruction leaves it empty, so a later access throws
        // instead of reading a dead stack object.
        holder = session.GetSharedPtr();
    }
    EXPECT_FALSE(holder);
    EXPECT_EQ(NullPtrMessage([&] { (void)holder->id; }), "Null Ptr|data_ptr");
}

// Copies, releases and weak locks race against the release of the last strong holder. Each
// round's object must be destroyed exactly once and never be seen after that.
TEST_F(SharedTest, ConcurrentCopyReleaseAndLock)
{
    constexpr int Rounds = 200;
    constexpr int Threads = 6;
    std::atomic<int> staleSeen{0};
    for (int round = 0; round < Rounds; ++round) {
        Shared<Tracked> owner(new Tracked(round));
        WeakShared<Tracked> weak(owner);
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            Shared<Tracked> mine = owner; // each strong worker starts with its own holder
            bool strong = t % 2 == 0;
            // mine is copied on the main thread, so each strong worker is counted before
            // owner.reset() below. go and weak are captured by reference and stay valid because
            // the threads are joined within the round.
            workers.emplace_back([&, mine, strong]() mutable {
                if (!strong)
                    mine.reset(); // lockers hold no strong reference of their own
                while (!go.load()) {
                }
                WeakShared<Tracked> link = weak;
                for (int i = 0; i < 200; ++i) {
                    if (strong) {
                        Shared<Tracked> copy = mine;
                        Shared<Tracked> other(copy);
                        if (other->marker != 0x51A7ED)
                            staleSeen.fetch_add(1);
                    } else {
                        // lock gives either an empty holder or one that keeps the object alive to
                        // the end of this block, so a changed marker means it returned an object
                        // already destroyed.
                        Shared<Tracked> locked = link.lock();
                        if (Tracked* object = locked.ptr())
                            if (object->marker != 0x51A7ED)
                                staleSeen.fetch_add(1);
                    }
                }
                mine.reset();
            });
        }
        go = true;
        // From here the strong workers, t = 0, 2 and 4, hold the remaining references, and
        // whichever lets go last destroys the object.
        owner.reset();
        for (auto& worker : workers)
            worker.join();
        EXPECT_FALSE(weak);
    }
    // One destruction per round: a lower total means a leak, a higher one a second delete.
    EXPECT_EQ(Tracked::destroyed, Rounds);
    EXPECT_EQ(staleSeen, 0);
}
