#include "Core/Compression/GzipDecompressor.h"

#include <zlib.h>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

int const OutputSize = 16384;
int const GzipWindowBits = 31;

} // namespace

GzipDecompressor::GzipDecompressor(NeverNull<SocketBufferChain> const& chain)
    : _chain(chain), _stream(new z_stream{}), _streamReady(false), _output(new Buffer(OutputSize)), _pending(0),
      _next(0), _current(nullptr), _finished(false), _limit(0), _produced(0), _limitExceeded(false)
{
    int rc = inflateInit2(_stream, GzipWindowBits);
    if (rc != Z_OK) {
        XTrace::Error("Error zlib inflateInit() failed.  Error={0,n}", FormatArgs(rc));
        _finished = true;
        return;
    }
    _streamReady = true;
}

GzipDecompressor::~GzipDecompressor()
{
    if (_streamReady)
        inflateEnd(_stream);
    delete _stream;
    delete _output;
}

int GzipDecompressor::ReadByte()
{
    if (_pending > 0) {
        --_pending;
        return _output->_data[_next++];
    }
    if (_finished)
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
        _chain->ConsumeBytes(taken);
        _current = nullptr;
        _produced += produced;
        if (_limit > 0 && _produced > _limit) {
            XTrace::Error("Inflated data exceeds {0,n64} bytes.", FormatArgs(_limit));
            _limitExceeded = true;
            _finished = true;
            _pending = 0;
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
        if (taken == 0) {
            XTrace::Error("Gzip stream consumed no bytes and returned no bytes.");
            _finished = true;
            return -1;
        }
    }
}

} // namespace Qorva
