#include "FileFormats/Zelvan/EntryCompressAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sched.h>
#include <thread>

#include "Core/Framework/Exception.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

namespace {

// With the writer, up to four streams at once: more would take a production host's processors
// for one package.
int const MaxHelpers = 3;
// How far the helpers may run ahead of the writer, per helper. While the writer compresses a long
// entry itself, the helpers go on past it: in entries, each an open temporary file until the
// writer appends it, and in source bytes, which bound the temporary files' room. An entry next to
// the writer's is always open to a helper, however long.
int const EntriesAheadPerHelper = 64;
int64_t const BytesAheadPerHelper = int64_t(64) << 20;
// Descriptors the plan leaves to others: the writer's output, a temporary file's random draw,
// the trace's next file, and whatever the program's other threads open meanwhile.
int64_t const FilesKeptFree = 16;
// How often a writer waiting for a helper looks at the cancel flag.
auto const CancelPoll = std::chrono::milliseconds(50);

using CompressedEntry = ZelvanManifest::CompressedManifestFile;

CompressedEntry* EligibleEntry(ZelvanManifest::ManifestFile* entry)
{
    if (entry == nullptr || !entry->IsCompressed())
        return nullptr;
    auto* compressed = static_cast<CompressedEntry*>(entry);
    return compressed->CanCompressAhead() ? compressed : nullptr;
}

} // namespace

class EntryCompressAhead::Helper : public Thread
{
public:
    explicit Helper(EntryCompressAhead& owner) : _owner(owner) {}
    ~Helper() override { Join(); }

private:
    void DoWork() override { _owner.Work(); }
    EntryCompressAhead& _owner;
};

int EntryCompressAhead::AllowedProcessors()
{
    // A fixed cpu_set_t covers 1,024 processors: larger machines need a larger set.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2)
    {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr)
            break;
        size_t bytes = CPU_ALLOC_SIZE(size);
        int count = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : -1;
        int error = errno;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (count < 0 && error != EINVAL)
            break;
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

int EntryCompressAhead::HelperCount()
{
    return HelpersFor(AllowedProcessors());
}

int EntryCompressAhead::HelpersFor(int allowedProcessors)
{
    // Counted as a processor of its own, the writer left one of two idle. On one processor the
    // streams' round trip through temporary files would only cost.
    if (allowedProcessors <= 1)
        return 0;
    return std::min(allowedProcessors, MaxHelpers);
}

EntryCompressAhead::Plan EntryCompressAhead::PlanFor(int helpers, int64_t filesLeft)
{
    if (helpers <= 0)
        return Plan{0, 0};
    if (filesLeft < 0)
        return Plan{helpers, EntriesAheadPerHelper * helpers};
    // At most open at once: a file for each stream waiting ahead, a source more for each entry
    // being compressed (by the helpers and by a waiting writer), and the writer's own stream or
    // source. A helper is worth running only with more than one entry ahead of the writer.
    int64_t const spare = filesLeft - FilesKeptFree;
    int64_t const running = std::min<int64_t>(helpers, (spare - 3) / 2);
    if (running <= 0)
        return Plan{0, 0};
    int64_t const ahead = std::min<int64_t>(EntriesAheadPerHelper * running, spare - running - 2);
    return Plan{static_cast<int>(running), static_cast<int>(ahead)};
}

EntryCompressAhead::EntryCompressAhead(List<ZelvanManifest::ManifestFile>& files, CanBeNull<Buffer> const& hmacKey,
                                       Plan plan)
    : _files(files), _hmacKey(hmacKey), _entriesAhead(std::max(plan.entriesAhead, 1)),
      _bytesAhead(BytesAheadPerHelper * std::max(plan.helpers, 1)),
      _states(static_cast<size_t>(files.Count()), State::Writer), _results(static_cast<size_t>(files.Count())),
      _eligibleBytesBefore(static_cast<size_t>(files.Count()) + 1, 0), _writerIndex(0), _nextClaim(1), _stop(false)
{
    bool any = false;
    for (int i = 0; i < files.Count(); ++i)
    {
        CompressedEntry* entry = i > 0 ? EligibleEntry(files[i]) : nullptr;
        if (entry != nullptr)
        {
            _states[static_cast<size_t>(i)] = State::Waiting;
            any = true;
        }
        _eligibleBytesBefore[static_cast<size_t>(i) + 1] =
            _eligibleBytesBefore[static_cast<size_t>(i)] + (entry != nullptr ? entry->_size : 0);
    }
    for (int i = 0; any && i < plan.helpers; ++i)
    {
        auto helper = std::make_unique<Helper>(*this);
        try
        {
            helper->Start();
        }
        catch (RuntimeException const&)
        {
            // Fewer helpers only means less at once; the writer stores what nobody took.
            break;
        }
        _helpers.push_back(std::move(helper));
    }
}

EntryCompressAhead::~EntryCompressAhead()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
        _changed.notify_all();
    }
    _helpers.clear();
}

int EntryCompressAhead::Claim(bool& finished)
{
    int count = static_cast<int>(_states.size());
    while (_nextClaim < count &&
           (_nextClaim <= _writerIndex || _states[static_cast<size_t>(_nextClaim)] != State::Waiting))
        ++_nextClaim;
    finished = _stop || _nextClaim >= count;
    if (finished || _nextClaim > _writerIndex + _entriesAhead)
        return -1;
    // The entries between the writer's and this one are the streams that may be waiting in
    // temporary files.
    int64_t between = _eligibleBytesBefore[static_cast<size_t>(_nextClaim)] -
                      _eligibleBytesBefore[static_cast<size_t>(_writerIndex) + 1];
    if (between >= _bytesAhead)
        return -1;
    _states[static_cast<size_t>(_nextClaim)] = State::Working;
    return _nextClaim++;
}

void EntryCompressAhead::Work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        int index = -1;
        bool finished = false;
        _changed.wait(lock, [&] {
            index = Claim(finished);
            return index >= 0 || finished;
        });
        if (index < 0)
            return;
        Compress(lock, index, &_stop);
    }
}

void EntryCompressAhead::Compress(std::unique_lock<std::mutex>& lock, int index, volatile bool* stop)
{
    lock.unlock();
    auto result = std::make_unique<Compressed>();
    CompressedEntry* entry = EligibleEntry(_files[index]);
    bool made = false;
    std::string failure;
    try
    {
        made = entry->CompressAhead(result->file, _hmacKey, result->integrity, stop);
    }
    catch (...)
    {
        // Left to the thread's handler, the throw would end the process with the temporary
        // files in place, or leave the writer waiting for an entry nobody finishes.
        failure = "compressing " + string_span(entry->_storedName).std_str() + " threw " + CaughtExceptionText();
        result.reset();
    }
    lock.lock();
    if (!failure.empty() && _failure.empty())
    {
        _failure = failure;
        _stop = true;
    }
    if (made)
        _results[static_cast<size_t>(index)] = std::move(result);
    _states[static_cast<size_t>(index)] = State::Done;
    _changed.notify_all();
}

std::string EntryCompressAhead::Failure()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _failure;
}

std::unique_ptr<EntryCompressAhead::Compressed> EntryCompressAhead::Take(int index, volatile bool* cancel)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (index < 0 || index >= static_cast<int>(_states.size()) || !_failure.empty())
        return nullptr;
    _writerIndex = std::max(_writerIndex, index);
    _changed.notify_all();
    State& state = _states[static_cast<size_t>(index)];
    if (state == State::Waiting)
        state = State::Writer;
    while (state == State::Working && _failure.empty())
    {
        if (cancel != nullptr && *cancel)
        {
            _stop = true;
            _changed.notify_all();
            return nullptr;
        }
        // Rather than wait idle, the writer compresses a later entry itself, as a helper would;
        // it stops on the caller's cancel flag (or on a stop) instead of only a stop.
        bool finished = false;
        int other = Claim(finished);
        if (other >= 0)
            Compress(lock, other, cancel != nullptr ? cancel : &_stop);
        else
            _changed.wait_for(lock, CancelPoll);
    }
    if (!_failure.empty())
        return nullptr;
    // A helper that failed left nothing: the writer stores the entry with the usual lines.
    return std::move(_results[static_cast<size_t>(index)]);
}

} // namespace Qorva
