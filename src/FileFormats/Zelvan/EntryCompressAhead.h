// EntryCompressAhead: helper threads that gzip a package's compressed entries ahead of the
// package writer, each into a temporary file of its own, so that several deflate streams run at
// once. Each entry's stream is independent of every other, so the writer, which appends them to
// the data area in manifest order, stores the same bytes as when it compresses every entry
// itself. Memory stays small: the streams wait in temporary files, never in memory. Those files
// are descriptors: how many may be open at once is planned against the process's open-file
// limit, so that the writer and the rest of the program always find room.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "FileFormats/Zelvan/ManifestFile.h"

namespace Qorva {

class EntryCompressAhead
{
public:
    // A stream a helper made: the gzip bytes in a temporary file and their integrity text.
    struct Compressed
    {
        File file;
        String integrity;
    };

    // The processors this process may run on (its affinity); the machine's count when the
    // affinity cannot be read.
    static int AllowedProcessors();
    // Helpers for this process: HelpersFor the processors it may run on (its affinity, not the
    // machine's count: a process held to one core gains nothing from more threads).
    static int HelperCount();
    // As many as the allowed processors, at most three; none on one processor. The writer is
    // not counted: it compresses the entries no helper has begun, and others while it waits for
    // a helper's, but mostly it appends finished streams.
    static int HelpersFor(int allowedProcessors);

    // How many helpers run and how many entries they may run ahead of the writer.
    struct Plan
    {
        int helpers;
        int entriesAhead;
    };
    // For `helpers` wanted and the descriptors the process may still open (OpenFilesLeft; -1:
    // unknown, no bound): every stream waiting ahead and every entry being compressed holds
    // files, and some are kept free for the writer and the rest of the program. A low limit
    // gives fewer entries ahead, then fewer helpers, then none: slower, never short of files.
    static Plan PlanFor(int helpers, int64_t filesLeft);

    // The list and the key are borrowed and must not change while the object lives. The writer
    // takes entry 0 itself; the helpers start on the eligible entries after it.
    EntryCompressAhead(List<ZelvanManifest::ManifestFile>& files, CanBeNull<Buffer> const& hmacKey, Plan plan);
    // Stops the helpers (an entry in hand is left unfinished) and removes their files.
    ~EntryCompressAhead();

    EntryCompressAhead(EntryCompressAhead const&) = delete;
    EntryCompressAhead& operator=(EntryCompressAhead const&) = delete;

    // The writer's next entry, in order: its stream when a helper made one (while a helper is
    // at it, the writer compresses later entries itself meanwhile), or null when the writer
    // stores the entry itself. A set cancel flag ends the wait with null, and stops the helpers.
    // Null too, at once, once a compression threw: see Failure.
    std::unique_ptr<Compressed> Take(int index, volatile bool* cancel);
    // Empty, or what the first compression that threw said (its entry's name and the
    // exception): the package cannot be written whole, and the helpers have stopped.
    std::string Failure();

private:
    class Helper;
    enum class State { Waiting, Working, Done, Writer };

    void Work();
    // Compresses the claimed entry with the lock released, then records the outcome.
    void Compress(std::unique_lock<std::mutex>& lock, int index, volatile bool* stop);
    // Under the lock: the next entry a helper may take, or -1 (with `finished` when none is left).
    int Claim(bool& finished);

    List<ZelvanManifest::ManifestFile>& _files;
    CanBeNull<Buffer> _hmacKey;
    int _entriesAhead;
    int64_t _bytesAhead;
    std::vector<State> _states;
    std::vector<std::unique_ptr<Compressed>> _results;
    // Source bytes of the helpers' entries before each index (the last one: all of them).
    std::vector<int64_t> _eligibleBytesBefore;
    int _writerIndex;
    int _nextClaim;
    volatile bool _stop;
    std::string _failure;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::unique_ptr<Helper>> _helpers;
};

} // namespace Qorva
