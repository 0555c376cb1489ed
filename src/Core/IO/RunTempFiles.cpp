#include "Core/IO/RunTempFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/IO/NumberedTempPath.h"
#include "Core/OS/Linux/ExitKeeper.h"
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

// A run lists a temporary file for each of up to hundreds of thousands of collected objects, all
// named "{folder}/{prefix}{hex}.{attempt}": those under the stem of the first one are held as
// one number each, the hex run and the decimal, and any other path as its own copy.
struct Slot
{
    std::atomic<int> state{Free};
    // The path's copy, or null for a path of the stem's, held as its number.
    char* path = nullptr;
    uint64_t number = 0;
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
    // The numbered paths' stem: set once, under the lock, before any slot holds a number, and
    // never freed; its length is written before it is published.
    std::atomic<char const*> stem{nullptr};
    size_t stemLength = 0;
};

constinit Registry g_registry;

Registry& TheRegistry()
{
    return g_registry;
}

// What only the lock's holder reads: the listed slots by their paths, and the slots free for
// reuse, so that neither listing nor removing walks the slots. Never destroyed: a file may be
// deleted by a static destructor after this one would have run.
struct Index
{
    // Keys view the slots' own copies of their paths.
    std::unordered_map<std::string_view, Slot*> named;
    std::unordered_map<uint64_t, Slot*> numbered;
    std::vector<Slot*> free;
};

Index& TheIndex()
{
    static Index* const index = new Index();
    return *index;
}

// Whether the path is one of the stem's, and its number; when `naming` (under the lock), the
// first numbered path names the stem, to the keeper too. Without it, any thread: the stem is
// published after its length and never changes.
bool NumberOf(Registry& registry, std::string_view path, bool naming, uint64_t& number)
{
    size_t stemLength = 0;
    if (!NumberedTempPath::Split(path, stemLength, number))
        return false;
    char const* stem = registry.stem.load();
    if (stem == nullptr) {
        // Its files are rebuilt in a fixed buffer at the end.
        if (!naming || stemLength > NumberedTempPath::MaxStemLength)
            return false;
        char* copy = new char[stemLength + 1];
        std::memcpy(copy, path.data(), stemLength);
        copy[stemLength] = '\0';
        registry.stemLength = stemLength;
        registry.stem.store(copy);
        ExitKeeper::NameStem(path.substr(0, stemLength));
        return true;
    }
    return std::string_view(stem, registry.stemLength) == path.substr(0, stemLength) &&
           stemLength == registry.stemLength;
}

// Deletes a slot's file. Takes no lock and allocates nothing: it also runs in a crash handler.
void UnlinkSlot(Registry& registry, Slot const& slot)
{
    if (slot.path != nullptr) {
        ::unlink(slot.path);
        return;
    }
    char rebuilt[NumberedTempPath::RebuiltSize];
    NumberedTempPath::Rebuild(rebuilt, registry.stem.load(), registry.stemLength, slot.number);
    ::unlink(rebuilt);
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
    if (slot.path != nullptr) {
        ExitKeeper::UnlistFile(slot.path);
        index.named.erase(std::string_view(slot.path));
        delete[] slot.path;
        slot.path = nullptr;
    } else {
        ExitKeeper::UnlistNumberedFile(slot.number);
        index.numbered.erase(slot.number);
    }
    slot.state.store(Free);
    index.free.push_back(&slot);
}

// Under the lock: the slot listing the path, when it is still listed.
Slot* ListedSlot(std::string_view path, bool numbered, uint64_t number)
{
    Index& index = TheIndex();
    Slot* slot = nullptr;
    if (numbered) {
        auto const found = index.numbered.find(number);
        slot = found != index.numbered.end() ? found->second : nullptr;
    } else {
        auto const found = index.named.find(path);
        slot = found != index.named.end() ? found->second : nullptr;
    }
    return slot != nullptr && slot->state.load() == Listed ? slot : nullptr;
}

bool Claim(Slot& slot)
{
    int listed = Listed;
    return slot.state.compare_exchange_strong(listed, Claimed);
}

// Under the lock.
void UnlinkListed(Registry& registry)
{
    ForEachSlot(registry, [&registry](Slot& slot) {
        if (!Claim(slot))
            return;
        UnlinkSlot(registry, slot);
        Release(slot);
    });
}

std::string_view View(IString const& path)
{
    if (path.GetPtr() == nullptr || path.GetLength() <= 0)
        return {};
    return std::string_view(path.GetPtr(), static_cast<size_t>(path.GetLength()));
}

} // namespace

RunTempFiles::Making::Making() : _hold(TheRegistry().lock) {}

bool RunTempFiles::Making::Allowed() const
{
    return !TheRegistry().ending.load();
}

void RunTempFiles::Making::List(IString const& path)
{
    std::string_view const text = View(path);
    if (text.empty())
        return;
    Registry& registry = TheRegistry();
    uint64_t number = 0;
    bool const numbered = NumberOf(registry, text, true, number);
    if (ListedSlot(text, numbered, number) != nullptr)
        return;
    Slot& slot = *ClaimFreeSlot(registry);
    if (numbered) {
        slot.number = number;
        TheIndex().numbered[number] = &slot;
        ExitKeeper::ListNumberedFile(number);
    } else {
        char* copy = new char[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        slot.path = copy;
        TheIndex().named[std::string_view(copy, text.size())] = &slot;
        ExitKeeper::ListFile(text);
    }
    slot.state.store(Listed);
    // A crash's deletion that began after the check of Allowed may have walked past this slot.
    // Either it sees the slot listed or this sees the end (both orders are sequentially
    // consistent), so the file goes either way.
    if (registry.ending.load() && Claim(slot)) {
        UnlinkSlot(registry, slot);
        Release(slot);
    }
}

void RunTempFiles::Remove(IString const& path)
{
    std::string_view const text = View(path);
    if (text.empty())
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    uint64_t number = 0;
    bool const numbered = NumberOf(registry, text, false, number);
    Slot* slot = ListedSlot(text, numbered, number);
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
    ForEachSlot(registry, [&registry](Slot& slot) {
        int listed = Listed;
        if (slot.state.compare_exchange_strong(listed, Deleting))
            UnlinkSlot(registry, slot);
    });
}

bool RunTempFiles::StemNumber(IString const& path, uint64_t& number)
{
    return NumberOf(TheRegistry(), View(path), false, number);
}

String RunTempFiles::StemPath(uint64_t number)
{
    Registry& registry = TheRegistry();
    char rebuilt[NumberedTempPath::RebuiltSize];
    NumberedTempPath::Rebuild(rebuilt, registry.stem.load(), registry.stemLength, number);
    return String(rebuilt);
}

int RunTempFiles::Count()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    int count = 0;
    Index const& index = TheIndex();
    for (auto const& [path, slot] : index.named)
        count += slot->state.load() == Listed ? 1 : 0;
    for (auto const& [number, slot] : index.numbered)
        count += slot->state.load() == Listed ? 1 : 0;
    return count;
}

} // namespace Qorva
