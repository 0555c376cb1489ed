// Gzip: in-memory gzip of a Buffer, gzip of a File with an HMAC-SHA256 or SHA-256 of the
// compressed bytes, and inflation of the beginning of a gzip File.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"

namespace Qorva {

class Gzip
{
public:
    // Told after every piece of the source, and once more after the last (empty) read.
    class Progress
    {
    public:
        virtual ~Progress() = default;
        virtual void OnGzipProgress(int64_t bytesRead, int64_t sourceSize) = 0;
    };

    // The compressed bytes are the first compressedLength bytes of the target, which may be
    // larger. A cancelled call leaves the part produced so far. cancel may be null.
    static void Compress(NeverNull<Buffer> const& source, NeverNull<Buffer> const& target, int& compressedLength,
                         volatile bool* cancel);

    // The same stream made of a source handed over in pieces, none of it held whole: the
    // bytes Compress makes of the pieces put together.
    class ToBuffer
    {
    public:
        // The target's size is where it starts; it doubles as the stream needs.
        explicit ToBuffer(NeverNull<Buffer> const& target);
        ~ToBuffer();
        ToBuffer(ToBuffer const&) = delete;
        ToBuffer& operator=(ToBuffer const&) = delete;

        // False when the stream could not start (logged) or a step was cancelled.
        bool Add(unsigned char const* bytes, size_t count, volatile bool* cancel);
        // Ends the stream; the count of compressed bytes at the target's start, or -1 as Add.
        int Finish(volatile bool* cancel);
        bool Started() const;
        // The compressed bytes at the target's start so far.
        int Produced() const { return _produced; }

    private:
        bool Deflate(int flush, volatile bool* cancel);

        Buffer* _target;
        struct Stream;
        std::unique_ptr<Stream> _stream;
        int _produced;
    };

    // Inflates from the file's current position until the target is full or the stream ends;
    // true when at least one byte was produced.
    static bool DecompressBeginning(NeverNull<File> const& file, NeverNull<Buffer> const& target,
                                    int& decompressedLength);

    // What a caller holds the source's reading to, and learns of it.
    struct SourceRead
    {
        // The most source bytes compressed: a source that grew past the length its caller
        // promised is read no further. -1: to its end.
        int64_t limit = -1;
        // After the call: the source bytes compressed. Fewer than the limit: the source ended
        // first, which the caller judges.
        int64_t bytes = 0;
        // After the call: the errno of a failed read of the source (EIO when it left none), else
        // 0. A caller tells an unreadable source from a target that could not be written.
        int error = 0;
    };

    // Gzips the source (from its position to its end, or to the limit `read` sets) into the
    // target. The integrity text is the Base64 HMAC-SHA256 of the compressed bytes under
    // hmacKey, or their Base64 SHA-256 without a key. A failed or cancelled call leaves a
    // partial target for the caller to discard, and the integrity text untouched.
    static bool CompressHmacOrHash(NeverNull<File> const& source, NeverNull<File> const& target,
                                   int64_t& compressedSize, CanBeNull<Progress> const& progress,
                                   CanBeNull<Buffer> hmacKey, String& integrity, volatile bool* cancel,
                                   SourceRead* read = nullptr);
};

} // namespace Qorva
