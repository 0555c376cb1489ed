/*
 * Inflates a chain of buffers on demand, as single bytes or blocks. When no output is waiting,
 * ReadByte runs inflate, consumes from the chain just what zlib took and returns the first byte;
 * the rest stays in `_output`, tracked by `_next` and `_pending`, for later ReadByte or Read
 * calls. For the deflate wrapper the zlib stream starts at the first read, when the leading bytes
 * can be examined. InflatedSize stands apart: it measures the result with its own stream and
 * leaves the chain unconsumed.
 */
#include "Core/Compression/GzipDecompressor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "Core/Compression/ZlibStream.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

int const OutputSize = 16384;
int const GzipWindowBits = 31;
int const ZlibWindowBits = 15;
int const RawDeflateWindowBits = -15;

// A zlib header: method 8 in the low nibble of the first byte, and the two bytes a multiple of
// 31 as a big-endian number.
bool IsZlibHeader(int first, int second)
{
    // 78 9C passes: the low nibble of 78 is 8, and 0x789C is 30876, which is 31 times 996.
    return (first & 0x0f) == 8 && ((first << 8) | second) % 31 == 0;
}

int WindowBitsOf(GzipDecompressor::Wrapper wrapper, SocketBuffer const* first)
{
    if (first == nullptr || first->Unconsumed() <= 0)
        return GzipDecompressor::WindowBitsFor(wrapper, nullptr, 0);
    return GzipDecompressor::WindowBitsFor(wrapper, first->_buffer->_data + first->_pos,
                                           static_cast<size_t>(first->Unconsumed()));
}

} // namespace

GzipDecompressor::GzipDecompressor(NeverNull<SocketBufferChain> const& chain)
    : GzipDecompressor(chain, Wrapper::Gzip)
{
}

GzipDecompressor::GzipDecompressor(NeverNull<SocketBufferChain> const& chain, Wrapper wrapper)
    : _chain(chain), _wrapper(wrapper), _stream(new z_stream{}), _streamReady(false), _output(new Buffer(OutputSize)),
      _pending(0), _next(0), _current(nullptr), _finished(false), _limit(0), _produced(0), _inflated(0),
      _limitExceeded(false)
{
    // The deflate form is known only from the first bytes.
    if (wrapper == Wrapper::Deflate)
        return;
    int rc = inflateInit2(_stream, GzipWindowBits);
    if (rc != Z_OK) {
        XTrace::Error("Error zlib inflateInit() failed.  Error={0,n}", FormatArgs(rc));
        // ReadByte tests `_finished` before `_streamReady`, so after this failure it returns -1
        // and does not go on to StartDeflate.
        _finished = true;
        return;
    }
    _streamReady = true;
}

bool GzipDecompressor::StartDeflate()
{
    SocketBuffer* front = _chain->GetFront();
    // Empty buffers in front hold no header to look at; the last one stays in the chain even when
    // empty.
    while (front != nullptr && front->Unconsumed() <= 0 && _chain->GetBufferCount() > 1) {
        _chain->ConsumeFront();
        front = _chain->GetFront();
    }
    int rc = inflateInit2(_stream, WindowBitsOf(_wrapper, front));
    if (rc != Z_OK) {
        XTrace::Error("Error zlib inflateInit() failed.  Error={0,n}", FormatArgs(rc));
        _finished = true;
        return false;
    }
    _streamReady = true;
    return true;
}

GzipDecompressor::~GzipDecompressor()
{
    // inflateEnd pairs with a successful inflateInit2, which has not happened for a deflate stream
    // that was not read.
    if (_streamReady)
        inflateEnd(_stream);
    delete _stream;
    delete _output;
}

int GzipDecompressor::ReadByte()
{
    // Comes before the `_finished` test because the final inflate step can set `_finished` while
    // bytes still wait here.
    if (_pending > 0) {
        --_pending;
        return _output->_data[_next++];
    }
    if (_finished)
        return -1;
    if (!_streamReady && !StartDeflate())
        return -1;

    for (;;) {
        _current = _chain->GetFront();
        // A producer may have appended a buffer that was empty from the start; step over it
        // as the chain's own byte reader does.
        while (_current != nullptr && _current->Unconsumed() <= 0 && _chain->GetBufferCount() > 1) {
            _chain->ConsumeFront();
            _current = _chain->GetFront();
        }
        if (_current == nullptr || _current->Unconsumed() <= 0) {
            XTrace::Error("No bytes in the gzip stream.");
            _finished = true;
            return -1;
        }
        int offered = _current->Unconsumed();
        _stream->next_in = _current->_buffer->_data + _current->_pos;
        _stream->avail_in = static_cast<uInt>(offered);
        _stream->next_out = _output->_data;
        _stream->avail_out = static_cast<uInt>(OutputSize);
        int rc = inflate(_stream, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            XTrace::Error("Decompression error");
            return -1;
        }
        int taken = offered - static_cast<int>(_stream->avail_in);
        int produced = OutputSize - static_cast<int>(_stream->avail_out);
        // This frees the front buffer once it is used up, so `_current` is cleared next and zlib's
        // input pointer is set afresh on the following pass.
        _chain->ConsumeBytes(taken);
        _current = nullptr;
        _produced += produced;
        _inflated += produced;
        // With a limit of 20000 and two steps of 16384 the total is 32768, so the second step is
        // cut by 12768 to 3616 bytes and `_produced` becomes 20000, while `_inflated` keeps 32768.
        // A limit of 0 turns the test off.
        if (_limit > 0 && _produced > _limit) {
            XTrace::Error("Inflated data exceeds {0,n64} bytes: {1,n64} bytes were inflated.",
                          FormatArgs(_limit, _inflated));
            _limitExceeded = true;
            _finished = true;
            // The bytes up to the limit are still handed out, then nothing more.
            produced -= static_cast<int>(_produced - _limit);
            _produced = _limit;
            _pending = 0;
            if (produced <= 0)
                return -1;
        }

        if (rc == Z_STREAM_END)
            _finished = true;
        if (produced > 0) {
            _next = 1;
            _pending = produced - 1;
            return _output->_data[0];
        }
        if (_finished)
            return -1;
        // A step may take input and give nothing, as when a piece holds just part of the header,
        // and the loop then goes on. If neither moved, another pass would offer the same bytes
        // again.
        if (taken == 0) {
            XTrace::Error("Gzip stream consumed no bytes and returned no bytes.");
            _finished = true;
            return -1;
        }
    }
}

size_t GzipDecompressor::Read(char* out, size_t capacity)
{
    size_t length = 0;
    while (length < capacity) {
        if (_pending > 0) {
            // What the last inflate step produced goes out in one copy.
            size_t const count = std::min(capacity - length, static_cast<size_t>(_pending));
            std::memcpy(out + length, _output->_data + _next, count);
            _next += static_cast<int>(count);
            _pending -= static_cast<int>(count);
            length += count;
            continue;
        }
        // Fetches one byte by running inflate; the branch above then copies the remainder. A short
        // return covers the end, an error and the limit alike.
        int const byte = ReadByte();
        if (byte < 0)
            break;
        out[length++] = static_cast<char>(byte);
    }
    return length;
}

int GzipDecompressor::WindowBitsFor(Wrapper wrapper, unsigned char const* first, size_t count)
{
    if (wrapper == Wrapper::Gzip)
        return GzipWindowBits;
    // Fewer than two bytes cannot be tested and count as raw deflate.
    if (count >= 2 && IsZlibHeader(first[0], first[1]))
        return ZlibWindowBits;
    return RawDeflateWindowBits;
}

int64_t GzipDecompressor::InflatedSize(SocketBufferChain const& chain, Wrapper wrapper, int64_t limit)
{
    SocketBuffer const* first = nullptr;
    for (SocketBuffer const* piece : chain._list) {
        if (piece->Unconsumed() > 0) {
            first = piece;
            break;
        }
    }
    if (first == nullptr)
        return 0;
    InflateStream stream;
    if (!stream.Started(inflateInit2(stream.get(), WindowBitsOf(wrapper, first)),
                        "Error zlib inflateInit() failed.  Error={0,n}"))
        return 0;
    // Room for many inflate steps' output at a time; none of it is kept.
    size_t const room = 65536;
    std::unique_ptr<unsigned char[]> scratch(new unsigned char[room]);
    int64_t inflated = 0;
    // The zlib state carries over from piece to piece, so a stream split across buffers is
    // measured as one.
    for (SocketBuffer const* piece : chain._list) {
        if (piece->Unconsumed() <= 0)
            continue;
        stream->next_in = piece->_buffer->_data + piece->_pos;
        stream->avail_in = static_cast<uInt>(piece->Unconsumed());
        for (;;) {
            stream->next_out = scratch.get();
            stream->avail_out = static_cast<uInt>(room);
            uInt const offered = stream->avail_in;
            int rc = inflate(stream.get(), Z_NO_FLUSH);
            size_t const produced = room - stream->avail_out;
            inflated += static_cast<int64_t>(produced);
            // Stops once the limit is passed, so the result is then a value above the limit, by at
            // most one 65536-byte step, and not the full size.
            if (limit > 0 && inflated > limit)
                return inflated;
            if (rc == Z_STREAM_END)
                return inflated;
            // Z_BUF_ERROR means no progress was possible with this input and room, not damaged
            // data; the tests below decide whether to move to the next piece.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return inflated;
            // Output full: more may be pending for the same input.
            if (stream->avail_out == 0)
                continue;
            // The piece is used up, or inflate can go no further with what it has.
            if (stream->avail_in == 0 || (produced == 0 && stream->avail_in == offered))
                break;
        }
    }
    return inflated;
}

} // namespace Qorva
