/*
 * Feeds each arriving piece to zlib and passes the inflated text to the output callback in blocks
 * of at most 65536 bytes. The zlib stream is set up by the first Write that has enough bytes to
 * choose its form, and its state then carries over from piece to piece. End belongs after the last
 * Write, since only there does a stream that stopped early show up as a failure.
 */
#include "Core/Compression/StreamInflater.h"

#include <algorithm>

#include <zlib.h>

namespace Qorva {

namespace {

constexpr size_t OutputSize = 65536;

} // namespace

StreamInflater::StreamInflater(GzipDecompressor::Wrapper wrapper)
    : _wrapper(wrapper), _out(new unsigned char[OutputSize]), _ended(false), _streamFailed(false), _trailing(false)
{
}

StreamInflater::~StreamInflater() = default;

bool StreamInflater::Start(unsigned char const* bytes, size_t count)
{
    _stream = std::make_unique<InflateStream>();
    if (_stream->Started(inflateInit2(_stream->get(), GzipDecompressor::WindowBitsFor(_wrapper, bytes, count)),
                         "Error zlib inflateInit() failed.  Error={0,n}"))
        return true;
    _streamFailed = true;
    return false;
}

bool StreamInflater::Write(unsigned char const* bytes, size_t count, Output const& output)
{
    if (count == 0)
        return true;
    if (_ended) {
        XTrace::Error("Bytes follow the end of the compressed reply.");
        _trailing = true;
        _streamFailed = true;
        return false;
    }
    if (!_stream) {
        // Holds one byte at most: a first piece of one byte waits here, and the next byte brings
        // the total to 2, so the stream starts.
        if (_wrapper == GzipDecompressor::Wrapper::Deflate && _head.size() + count < 2) {
            _head.append(reinterpret_cast<char const*>(bytes), count);
            return true;
        }
        // This copy only serves to choose the window bits. The bytes themselves reach zlib below,
        // the held one first and then the whole new piece.
        std::string first = _head;
        first.append(reinterpret_cast<char const*>(bytes), std::min<size_t>(count, 2));
        if (!Start(reinterpret_cast<unsigned char const*>(first.data()), first.size()))
            return false;
        if (!_head.empty()) {
            std::string held;
            held.swap(_head);
            if (!Inflate(reinterpret_cast<unsigned char const*>(held.data()), held.size(), output))
                return false;
        }
    }
    return Inflate(bytes, count, output);
}

bool StreamInflater::Inflate(unsigned char const* bytes, size_t count, Output const& output)
{
    z_stream* stream = _stream->get();
    stream->next_in = const_cast<unsigned char*>(bytes);
    stream->avail_in = static_cast<uInt>(count);
    for (;;) {
        if (_ended) {
            if (stream->avail_in == 0)
                return true;
            XTrace::Error("Bytes follow the end of the compressed reply.");
            _trailing = true;
            _streamFailed = true;
            return false;
        }
        stream->next_out = _out.get();
        stream->avail_out = static_cast<uInt>(OutputSize);
        int rc = inflate(stream, Z_NO_FLUSH);
        size_t const produced = OutputSize - stream->avail_out;
        // Text is delivered before rc is judged, so the output may already hold the beginning of a
        // stream that then fails. A stop asked for by the output leaves _streamFailed as it was.
        if (produced > 0 && !output(reinterpret_cast<char const*>(_out.get()), produced))
            return false;
        if (rc == Z_STREAM_END) {
            _ended = true;
            continue;
        }
        // Z_BUF_ERROR only means that no progress was possible, as when the text filled the block
        // exactly and the extra round finds nothing left.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            XTrace::Error("The compressed reply cannot be inflated: zlib error {0,n}.", FormatArgs(rc));
            _streamFailed = true;
            return false;
        }
        // Output room left over: inflate took all it could of this piece.
        if (stream->avail_out != 0 && (stream->avail_in == 0 || produced == 0))
            return true;
    }
}

bool StreamInflater::End(Output const& output)
{
    if (!_stream && !_head.empty()) {
        // A deflate body of one byte.
        std::string held;
        held.swap(_head);
        if (!Start(reinterpret_cast<unsigned char const*>(held.data()), held.size()) ||
            !Inflate(reinterpret_cast<unsigned char const*>(held.data()), held.size(), output))
            return false;
    }
    // Input without a single byte fails too, as no stream has ended.
    if (_ended)
        return true;
    XTrace::Error("The compressed reply ends before its stream does.");
    _streamFailed = true;
    return false;
}

} // namespace Qorva
