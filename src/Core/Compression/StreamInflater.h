// StreamInflater: inflates a gzip stream (or an HTTP "deflate" body) handed over in pieces as
// they arrive, passing the text on a piece at a time: neither the compressed nor the inflated
// whole is ever held.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Core/Compression/GzipDecompressor.h"
#include "Core/Compression/ZlibStream.h"

namespace Qorva {

class StreamInflater
{
public:
    // Where inflated text goes; false stops the inflating.
    using Output = std::function<bool(char const*, size_t)>;

    explicit StreamInflater(GzipDecompressor::Wrapper wrapper);
    ~StreamInflater();
    StreamInflater(StreamInflater const&) = delete;
    StreamInflater& operator=(StreamInflater const&) = delete;

    // The next compressed bytes; false when they are no valid stream, when bytes follow the
    // stream's end or when the output said stop.
    bool Write(unsigned char const* bytes, size_t count, Output const& output);
    // The input ended: true only when the stream ended whole.
    bool End(Output const& output);
    // Whether the last false came from the stream itself (not from the output).
    bool StreamFailed() const { return _streamFailed; }
    // Bytes came after the end of the compressed stream.
    bool TrailingBytes() const { return _trailing; }

private:
    bool Start(unsigned char const* bytes, size_t count);
    bool Inflate(unsigned char const* bytes, size_t count, Output const& output);

    GzipDecompressor::Wrapper _wrapper;
    std::unique_ptr<InflateStream> _stream;
    // A deflate body's form is known from its first two bytes, which may arrive apart.
    std::string _head;
    std::unique_ptr<unsigned char[]> _out;
    bool _ended;
    bool _streamFailed;
    bool _trailing;
};

} // namespace Qorva
