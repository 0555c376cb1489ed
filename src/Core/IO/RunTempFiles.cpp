#include "Core/IO/RunTempFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Core/Strings/IString.h"

namespace Qorva {

namespace {

// A listed path lives in a slot that a crash handler may read at any moment, from any thread,
// without a lock: whoever moves a slot out of Listed by compare-and-swap owns it, so a path is
// never freed or rewritten while the handler reads it.
enum SlotState : int
{
    Free = 0,
    // Its path is being written or freed by the thread that claimed it.
    Claimed,
    Listed,
    // Taken by DeleteAllNow; never used again (the process is ending).
    Deleting,
};

struct Slot
{
    std::atomic<int> state{Free};
    char* path = nullptr;
};

constexpr int SlotsPerChunk = 64;

// Chunks are only appended, under the lock, and never freed: the handler walks them without one.
struct Chunk
{
    Slot slots[SlotsPerChunk];
    std::atomic<Chunk*> next{nullptr};
};

// Made before any code runs (a crash handler must not be the one to make it) and never
// destroyed, having nothing to destroy: a file may be deleted by a static destructor after this
// one would have run.
struct Registry
{
    std::mutex lock;
    Chunk first;
    std::atomic<bool> ending{false};
};

constinit Registry g_registry;

Registry& TheRegistry()
{
    return g_registry;
}

// A listed slot's path is the text; read under the lock, whose holder alone frees a path.
bool Holds(Slot const& slot, char const* text, size_t length)
{
    return slot.state.load() == Listed && std::strlen(slot.path) == length && std::memcmp(slot.path, text, length) == 0;
}

template <typename Action> void ForEachSlot(Registry& registry, Action action)
{
    for (Chunk* chunk = &registry.first; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (Slot& slot : chunk->slots)
            action(slot);
}

// Under the lock: a free slot, claimed, with a new chunk when every slot is taken.
Slot* ClaimFreeSlot(Registry& registry)
{
    Chunk* last = &registry.first;
    for (Chunk* chunk = last; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        last = chunk;
        for (Slot& slot : chunk->slots) {
            int free = Free;
            if (slot.state.compare_exchange_strong(free, Claimed))
                return &slot;
        }
    }
    Chunk* added = new Chunk();
    added->slots[0].state.store(Claimed);
    last->next.store(added, std::memory_order_release);
    return &added->slots[0];
}

// Frees a claimed slot's path and the slot.
void Release(Slot& slot)
{
    delete[] slot.path;
    slot.path = nullptr;
    slot.state.store(Free);
}

bool Claim(Slot& slot)
{
    int listed = Listed;
    return slot.state.compare_exchange_strong(listed, Claimed);
}

// Under the lock.
void UnlinkListed(Registry& registry)
{
    ForEachSlot(registry, [](Slot& slot) {
        if (!Claim(slot))
            return;
        ::unlink(slot.path);
        Release(slot);
    });
}

} // namespace

RunTempFiles::Making::Making() : _hold(TheRegistry().lock) {}

bool RunTempFiles::Making::Allowed() const
{
    return !TheRegistry().ending.load();
}

void RunTempFiles::Making::List(IString const& path)
{
    if (path.GetPtr() == nullptr || path.GetLength() <= 0)
        return;
    Registry& registry = TheRegistry();
    size_t const length = static_cast<size_t>(path.GetLength());
    bool listed = false;
    ForEachSlot(registry, [&](Slot& slot) { listed = listed || Holds(slot, path.GetPtr(), length); });
    if (listed)
        return;
    char* copy = new char[length + 1];
    std::memcpy(copy, path.GetPtr(), length);
    copy[length] = '\0';
    Slot& slot = *ClaimFreeSlot(registry);
    slot.path = copy;
    slot.state.store(Listed);
    // A crash's deletion that began after the check of Allowed may have walked past this slot.
    // Either it sees the slot listed or this sees the end (both orders are sequentially
    // consistent), so the file goes either way.
    if (registry.ending.load() && Claim(slot)) {
        ::unlink(slot.path);
        Release(slot);
    }
}

void RunTempFiles::Remove(IString const& path)
{
    if (path.GetPtr() == nullptr || path.GetLength() <= 0)
        return;
    size_t const length = static_cast<size_t>(path.GetLength());
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    ForEachSlot(registry, [&](Slot& slot) {
        if (Holds(slot, path.GetPtr(), length) && Claim(slot))
            Release(slot);
    });
}

void RunTempFiles::DeleteAll()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    UnlinkListed(registry);
}

void RunTempFiles::DeleteAllAtExit()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.ending.store(true);
    UnlinkListed(registry);
}

void RunTempFiles::DeleteAllNow()
{
    Registry& registry = TheRegistry();
    registry.ending.store(true);
    ForEachSlot(registry, [](Slot& slot) {
        int listed = Listed;
        if (slot.state.compare_exchange_strong(listed, Deleting))
            ::unlink(slot.path);
    });
}

int RunTempFiles::Count()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    int count = 0;
    ForEachSlot(registry, [&](Slot& slot) { count += slot.state.load() == Listed ? 1 : 0; });
    return count;
}

} // namespace Qorva
