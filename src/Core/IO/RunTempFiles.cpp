#include "Core/IO/RunTempFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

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

constexpr int SlotsPerChunk = 256;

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
    // Under the lock: whether the first chunk's slots were handed to the free list.
    bool firstUsed = false;
};

constinit Registry g_registry;

Registry& TheRegistry()
{
    return g_registry;
}

// What only the lock's holder reads: the listed slots by their paths, and the slots free for
// reuse. A run lists a file for each of up to hundreds of thousands of collected objects, so
// neither listing nor removing may walk the slots. Never destroyed: a file may be deleted by a
// static destructor after this one would have run.
struct Index
{
    // Keys view the slots' own copies of their paths.
    std::unordered_map<std::string_view, Slot*> listed;
    std::vector<Slot*> free;
};

Index& TheIndex()
{
    static Index* const index = new Index();
    return *index;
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
    Index& index = TheIndex();
    if (index.free.empty()) {
        // The first chunk's slots join the free list when the first file is listed.
        Chunk* added = &registry.first;
        if (registry.firstUsed) {
            Chunk* last = &registry.first;
            while (Chunk* next = last->next.load(std::memory_order_acquire))
                last = next;
            added = new Chunk();
            last->next.store(added, std::memory_order_release);
        }
        registry.firstUsed = true;
        for (int i = SlotsPerChunk - 1; i >= 0; --i)
            index.free.push_back(&added->slots[i]);
    }
    Slot* slot = index.free.back();
    index.free.pop_back();
    slot->state.store(Claimed);
    return slot;
}

// Under the lock: unlists a claimed slot and frees its path and the slot.
void Release(Slot& slot)
{
    Index& index = TheIndex();
    index.listed.erase(std::string_view(slot.path));
    delete[] slot.path;
    slot.path = nullptr;
    slot.state.store(Free);
    index.free.push_back(&slot);
}

// Under the lock: the slot listing the path, when it is still listed.
Slot* ListedSlot(char const* text, size_t length)
{
    Index& index = TheIndex();
    auto const found = index.listed.find(std::string_view(text, length));
    return found != index.listed.end() && found->second->state.load() == Listed ? found->second : nullptr;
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
    if (ListedSlot(path.GetPtr(), length) != nullptr)
        return;
    char* copy = new char[length + 1];
    std::memcpy(copy, path.GetPtr(), length);
    copy[length] = '\0';
    Slot& slot = *ClaimFreeSlot(registry);
    slot.path = copy;
    TheIndex().listed[std::string_view(copy, length)] = &slot;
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
    Slot* slot = ListedSlot(path.GetPtr(), length);
    if (slot != nullptr && Claim(*slot))
        Release(*slot);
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
    for (auto const& [path, slot] : TheIndex().listed)
        count += slot->state.load() == Listed ? 1 : 0;
    return count;
}

} // namespace Qorva
