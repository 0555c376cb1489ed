// ZlibStream: a zlib stream that is ended on every path out once it started.
#pragma once

#include <zlib.h>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

// The failing and the cancelled paths included: a stream left unended leaks its window.
template <int (*End)(z_streamp)> class ZlibStream
{
public:
    ZlibStream() = default;
    ~ZlibStream()
    {
        if (_started)
            End(&_stream);
    }
    ZlibStream(ZlibStream const&) = delete;
    ZlibStream& operator=(ZlibStream const&) = delete;

    // Takes what the init call returned: false (logged with its code) unless Z_OK.
    bool Started(int rc, char const* failure)
    {
        if (rc != Z_OK) {
            XTrace::Error(failure, FormatArgs(rc));
            return false;
        }
        _started = true;
        return true;
    }
    z_stream* get() { return &_stream; }
    z_stream* operator->() { return &_stream; }

private:
    z_stream _stream{};
    bool _started = false;
};

using DeflateStream = ZlibStream<deflateEnd>;
using InflateStream = ZlibStream<inflateEnd>;

} // namespace Qorva
