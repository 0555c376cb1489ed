/*
 * Runs zlib's deflate and inflate over memory and files in bounded pieces. Compress is a thin user
 * of ToBuffer, which takes input through Add, grows its target inside Deflate and closes the
 * stream in Finish. CompressHmacOrHash has its own loop from file to file and passes each written
 * piece to CompressedIntegrity. Cancellation is a flag polled between steps, so a deflate call
 * already running completes first.
 */
#include "Core/Compression/Gzip.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <zlib.h>

#include "Core/Compression/ZlibStream.h"
#include "Core/Crypto/Hash.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

// Serves as the input slice, the file output step and the least room offered to deflate, so
// changing it also changes how often the cancel flag is looked at.
int const PieceSize = 16384;
int const PeekReadSize = 512;
// 15 window bits plus 16: a 32 KB window inside the gzip wrapper (header and trailer).
int const GzipWindowBits = 31;
int const MemoryLevel = 8;

bool IsCancelled(volatile bool* cancel)
{
    return cancel != nullptr && *cancel;
}

bool StartDeflate(DeflateStream& stream)
{
    return stream.Started(deflateInit2(stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemoryLevel,
                                       Z_DEFAULT_STRATEGY),
                          "Error zlib deflateInit2() failed.  Error={0,n}");
}

// The integrity text of the compressed bytes: their HMAC-SHA256 under a key, or their SHA-256.
class CompressedIntegrity
{
public:
    // False (logged) when the HMAC cannot start.
    bool Start(CanBeNull<Buffer> const& hmacKey)
    {
        // One of `_hmac` and `_hash` is set here, and Add and Finish choose their path by whether
        // `_hmac` exists, so Start must come before them.
        if (hmacKey.IsNull()) {
            NeverNullTransfer<Hash> computation = _sha256.GetHash();
            _hash.reset(computation.Release());
            return true;
        }
        _hmac.reset(new Hmac(NeverNull<Buffer>(hmacKey.ptr())));
        if (!_hmac->PrepareForStream()) {
            XTrace::Error("GzipHmac init failed.");
            return false;
        }
        return true;
    }

    // The first count bytes of the piece; false (logged) when the HMAC fails.
    bool Add(Buffer& piece, int count)
    {
        if (!_hmac) {
            _hash->HashBytes(NeverNull<Buffer>(&piece), 0, count);
            return true;
        }
        if (!_hmac->Add(NeverNull<Buffer>(&piece), count)) {
            XTrace::Error("HMAC stream failed");
            return false;
        }
        return true;
    }

    // Base64 of the HMAC or digest; false (logged, text untouched) when the HMAC cannot finish.
    bool Finish(String& integrity)
    {
        if (!_hmac) {
            NeverNullTransferable<Buffer> digest(_hash->GetHashValue().Release());
            Base64::Encode(NeverNull<Buffer>(digest), integrity);
            return true;
        }
        if (!_hmac->FinalizeStream()) {
            XTrace::Error("GzipHmac failed");
            return false;
        }
        integrity.Copy(_hmac->_hmacBase64);
        return true;
    }

private:
    // Outlives the hash computed with it.
    Sha256 _sha256;
    std::unique_ptr<Hmac> _hmac;
    std::unique_ptr<Hash> _hash;
};

} // namespace

struct Gzip::ToBuffer::Stream
{
    DeflateStream deflate;
    bool started = false;
};

Gzip::ToBuffer::ToBuffer(NeverNull<Buffer> const& target) : _target(target.ptr()), _stream(new Stream()), _produced(0)
{
    // An empty target never makes room by doubling.
    if (_target->_size < PieceSize)
        _target->Reallocate(PieceSize);
    _stream->started = StartDeflate(_stream->deflate);
}

// Defaulted here, where Stream is complete, because the unique_ptr needs the full type to delete
// it.
Gzip::ToBuffer::~ToBuffer() = default;

bool Gzip::ToBuffer::Started() const
{
    return _stream->started;
}

bool Gzip::ToBuffer::Deflate(int flush, volatile bool* cancel)
{
    DeflateStream& stream = _stream->deflate;
    // A full output means deflate may hold more, so the loop repeats. Space left over means it has
    // taken all its input or, with Z_FINISH, has written the trailer too.
    do {
        if (IsCancelled(cancel))
            return false;
        // With a 16384-byte target and 10 bytes produced, 16374 are free, so the target doubles to
        // 32768 before the next step. Expand replaces the block, which is why next_out is worked
        // out anew on each pass.
        if (_target->_size - _produced < PieceSize)
            _target->Expand(_target->_size);
        int room = _target->_size - _produced;
        stream->next_out = _target->_data + _produced;
        stream->avail_out = static_cast<uInt>(room);
        deflate(stream.get(), flush);
        _produced += room - static_cast<int>(stream->avail_out);
    } while (stream->avail_out == 0);
    return true;
}

bool Gzip::ToBuffer::Add(unsigned char const* bytes, size_t count, volatile bool* cancel)
{
    if (!_stream->started)
        return false;
    while (count > 0) {
        if (IsCancelled(cancel))
            return false;
        // avail_in is a uInt, which a size_t count may exceed; slices stay within it and let the
        // cancel flag be seen between them. 40000 bytes go in as 16384, 16384 and 7232.
        size_t const piece = std::min(count, static_cast<size_t>(PieceSize));
        _stream->deflate->next_in = const_cast<unsigned char*>(bytes);
        _stream->deflate->avail_in = static_cast<uInt>(piece);
        if (!Deflate(Z_NO_FLUSH, cancel))
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

int Gzip::ToBuffer::Finish(volatile bool* cancel)
{
    if (!_stream->started || IsCancelled(cancel))
        return -1;
    _stream->deflate->next_in = nullptr;
    _stream->deflate->avail_in = 0;
    return Deflate(Z_FINISH, cancel) ? _produced : -1;
}

void Gzip::Compress(NeverNull<Buffer> const& source, NeverNull<Buffer> const& target, int& compressedLength,
                    volatile bool* cancel)
{
    int quarter = source->_size / 4;
    // Starts at about a quarter of the source, rounded up to whole pieces: 100000 bytes give
    // 25000, then 32768. Below 4 source bytes this is 0, and ToBuffer raises it to one piece.
    target->Reallocate((quarter + PieceSize - 1) / PieceSize * PieceSize);
    ToBuffer stream(target);
    if (!stream.Started())
        return;
    if (stream.Add(source->_data, static_cast<size_t>(std::max(source->_size, 0)), cancel))
        stream.Finish(cancel);
    compressedLength = stream.Produced();
}

bool Gzip::DecompressBeginning(NeverNull<File> const& file, NeverNull<Buffer> const& target, int& decompressedLength)
{
    InflateStream stream;
    if (!stream.Started(inflateInit2(stream.get(), GzipWindowBits), "Error zlib inflateInit() failed.  Error={0,n}"))
        return false;

    unsigned char input[PeekReadSize];
    int produced = 0;
    while (produced < target->_size) {
        int count = 0;
        if (file->ReadBinary(input, PeekReadSize, count) != 0) {
            XTrace::Error("Error reading from file.");
            break;
        }
        // No unused input is carried over from the last pass: inflate leaves some when the output
        // is full, the stream has ended or the data is bad, and each of these ends the loop.
        stream->next_in = input;
        stream->avail_in = static_cast<uInt>(count);
        stream->next_out = target->_data + produced;
        stream->avail_out = static_cast<uInt>(target->_size - produced);
        int rc = inflate(stream.get(), Z_SYNC_FLUSH);
        produced = target->_size - static_cast<int>(stream->avail_out);
        // At the end of the file count is 0, so inflate can make no progress and returns
        // Z_BUF_ERROR. That ends the loop with what was produced so far, as Z_STREAM_END and
        // damaged data do.
        if (rc != Z_OK)
            break;
    }
    decompressedLength = produced;
    return produced > 0;
}

bool Gzip::CompressHmacOrHash(NeverNull<File> const& source, NeverNull<File> const& target, int64_t& compressedSize,
                              CanBeNull<Progress> const& progress, CanBeNull<Buffer> hmacKey, String& integrity,
                              volatile bool* cancel, SourceRead* read)
{
    CompressedIntegrity sum;
    if (!sum.Start(hmacKey))
        return false;

    Buffer input(PieceSize);
    Buffer output(PieceSize);
    DeflateStream stream;
    if (!StartDeflate(stream))
        return false;

    int64_t sourceSize = source->GetFileSize();
    int64_t bytesRead = 0;
    int64_t written = 0;
    // Cancellation reports the bytes written so far, while read and write failures leave
    // compressedSize as the caller set it.
    auto cancelled = [&]() {
        compressedSize = written;
        return false;
    };

    int64_t const limit = read != nullptr ? read->limit : -1;
    if (read != nullptr) {
        read->bytes = 0;
        read->error = 0;
    }
    for (;;) {
        if (IsCancelled(cancel))
            return cancelled();
        // With a limit of 20000, full reads ask for 16384, 3616 and then 0 bytes, and that last
        // zero selects Z_FINISH below.
        int const wanted =
            limit < 0 ? PieceSize : static_cast<int>(std::min<int64_t>(PieceSize, limit - bytesRead));
        int count = 0;
        // Cleared first so that a value left by an earlier call is not taken for this read's
        // failure.
        errno = 0;
        // At the limit the stream ends as at the source's end, without a read.
        if (wanted > 0 && source->ReadBinary(input._data, wanted, count) != 0) {
            // Saved before logging, which may itself change errno.
            int const error = errno != 0 ? errno : EIO;
            XTrace::Error("Error reading from file.");
            if (read != nullptr)
                read->error = error;
            return false;
        }
        int flush = count > 0 ? Z_NO_FLUSH : Z_FINISH;
        stream->next_in = input._data;
        stream->avail_in = static_cast<uInt>(count);
        do {
            if (IsCancelled(cancel))
                return cancelled();
            stream->next_out = output._data;
            stream->avail_out = static_cast<uInt>(PieceSize);
            deflate(stream.get(), flush);
            int have = PieceSize - static_cast<int>(stream->avail_out);
            if (have > 0) {
                if (target->Write(output._data, have) != 0) {
                    XTrace::Error("Error writing compressed data to file.");
                    return false;
                }
                written += have;
                // Follows the write, so the sum covers the same bytes in the same order as the
                // target.
                if (!sum.Add(output, have))
                    return false;
            }
        } while (stream->avail_out == 0);

        // Counted once the piece has been deflated and written, so a failure inside the loop
        // leaves it out of `read->bytes`.
        bytesRead += count;
        if (read != nullptr)
            read->bytes = bytesRead;
        if (!progress.IsNull())
            progress->OnGzipProgress(bytesRead, sourceSize);
        if (IsCancelled(cancel))
            return cancelled();
        if (flush == Z_FINISH)
            break;
    }
    compressedSize = written;
    return sum.Finish(integrity);
}

} // namespace Qorva
