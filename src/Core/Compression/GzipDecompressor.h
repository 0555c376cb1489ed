// GzipDecompressor: inflates a gzip stream (or an HTTP "deflate" body) held in a
// SocketBufferChain one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/Reference/Reference.h"

struct z_stream_s;

namespace Qorva {

class GzipDecompressor
{
public:
    enum class Wrapper
    {
        // A gzip stream: header and trailer required.
        Gzip,
        // An HTTP "deflate" body: a zlib stream, or (as some servers send it) raw deflate data;
        // told apart by the first two bytes.
        Deflate,
    };

    // The chain is borrowed and must outlive this object; only gzip-wrapped input inflates.
    explicit GzipDecompressor(NeverNull<SocketBufferChain> const& chain);
    GzipDecompressor(NeverNull<SocketBufferChain> const& chain, Wrapper wrapper);
    virtual ~GzipDecompressor();

    GzipDecompressor(GzipDecompressor const&) = delete;
    GzipDecompressor& operator=(GzipDecompressor const&) = delete;

    // The next inflated byte (0..255), or -1 at the end of the stream or on any error. Chain
    // bytes are consumed as zlib takes them; bytes behind the stream's end stay in the chain.
    int ReadByte();
    // Up to `capacity` next inflated bytes into `out`, as that many ReadByte calls would give
    // them; fewer only at the end of the stream or on an error. The count read.
    size_t Read(char* out, size_t capacity);

    // At most this many inflated bytes are handed out (0: no limit); after them ReadByte gives
    // -1 with an Error line, so a small reply cannot make the reader inflate without end.
    void SetOutputLimit(int64_t limit) { _limit = limit; }
    int64_t GetOutputLimit() const { return _limit; }
    bool LimitExceeded() const { return _limitExceeded; }

    // The inflated bytes handed out so far.
    int64_t GetProduced() const { return _produced; }
    // The bytes inflated so far, those that went past the limit included.
    int64_t GetInflated() const { return _inflated; }

    // The size the stream in the chain inflates to, counted without keeping any of it and
    // without consuming the chain, so that a caller can refuse a stream before it holds a
    // byte of it. Counting stops at the end of the stream, at the first error and as soon as
    // the count passes `limit` (0: no limit): a count above the limit is what was inflated
    // when it stopped.
    static int64_t InflatedSize(SocketBufferChain const& chain, Wrapper wrapper, int64_t limit);

    // The zlib window bits that inflate a stream beginning with these bytes: the gzip wrapper,
    // or for a deflate body the zlib form when its header is there, else raw data.
    static int WindowBitsFor(Wrapper wrapper, unsigned char const* first, size_t count);

private:
    // Deflate: chooses the zlib or the raw form from the first bytes; false when the stream
    // cannot start.
    bool StartDeflate();

    NeverNull<SocketBufferChain> _chain;
    Wrapper _wrapper;
    z_stream_s* _stream;
    bool _streamReady;
    Buffer* _output;
    int _pending;
    int _next;
    SocketBuffer* _current;
    bool _finished;
    int64_t _limit;
    int64_t _produced;
    int64_t _inflated;
    bool _limitExceeded;
};

} // namespace Qorva
