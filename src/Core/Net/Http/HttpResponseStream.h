// Http::Session::HttpResponseStream: reads one response (header block, interim replies, and a
// body delimited by length, chunks or the closing of the connection) from the received bytes.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

class FormatArgs;

// One per request, owned by its session; runs on the session's caller thread. Everything the
// reader refuses ends the request as an unsupported reply; nothing throws out of it.
class Http::Session::HttpResponseStream
{
public:
    // Bounds on what a peer may make the reader hold before a body begins.
    static constexpr int MaxHeaderLine = 65536;
    static constexpr int MaxHeaderBlock = 1048576;
    // Buffers of a body that runs to the closing of the connection.
    static constexpr int CloseBufferSize = 8192;
    // The longest body a sink takes (a file's size, far beyond any download).
    static constexpr int64_t MaxSinkBody = INT64_C(1) << 50;

    explicit HttpResponseStream(NeverNull<Http::Session> const& session);
    virtual ~HttpResponseStream();

    HttpResponseStream(HttpResponseStream const&) = delete;
    HttpResponseStream& operator=(HttpResponseStream const&) = delete;

    void AddData(NeverNullTransfer<SocketBuffer> const& buffer);
    void ProcessResponse();
    int ReadByte();
    int ReadPayloadByte();
    bool ProcessHeaders();
    bool ParseHttpHeaders();
    void ProcessPayload();
    void ProcessPayloadByContentLength();
    void ProcessPayloadByChunkEncoding();
    bool GetChunkLength();
    bool GetChunk();
    bool GetTrailingNewLine();
    void ProcessPayloadByConnectionClose();
    void HttpHeaderParsingError(char const* format, FormatArgs const& args);

    // The headers are read and the body runs until the peer closes the connection.
    bool IsReadingToClose() const;
    // The peer closed the connection in order: what arrived is the whole body.
    void OnConnectionClosed();
    // The response completed and nothing arrived beyond it, so the connection may carry the
    // next request.
    bool EndedCleanly() const;
    // The header block asked for the connection to be closed after this response.
    bool ConnectionCloseAnnounced() const { return _closeDelimited; }
    // The body went to the result's sink.
    bool WentToSink() const { return _toSink; }
    // The body is one the caller does not read (an error's, or one the result marks unused):
    // only its first Http::Session::MaxUnusedBody bytes (or the session's smaller reply bound)
    // are kept.
    bool IsBounded() const { return _bounded; }
    // The body went past that bound: the reply ended there, and the connection is not reused.
    bool WasCut() const { return _cut; }
    // The body's length as far as it was known when it was cut.
    int64_t CutLength() const { return _cutLength; }
    // Why the reply was given up on the way in (None when it was not), and the limit it went
    // past: the bytes of the reply bound or of the header bound.
    HttpReplyRefusal Refusal() const { return _refusal; }
    int64_t RefusalLimit() const { return _refusalLimit; }
    // Every byte that arrived for this reply, headers included.
    int64_t ReceivedBytes() const { return _received; }

    Http::Session* _session;
    SocketBufferChain _input;
    SocketBufferChain _body;
    bool _headersComplete;
    List<String> _headerLines;
    StringCat _line;
    int _lineLength;
    int _status;
    bool _hasContentLength;
    int64_t _contentLength;
    bool _chunked;
    bool _closeDelimited;
    String _location;
    bool _inChunk;
    bool _expectChunkEnd;
    bool _sawCarriageReturn;
    bool _lastChunk;
    // The body buffer being filled (not yet in _body): its data length is the write position.
    SocketBuffer* _currentChunk;
    SocketBuffer* _closeBuffer;
    // The body goes to the result's sink (a successful reply to a request that has one).
    bool _toSink;

private:
    bool IsInterimBlock(int& code) const;
    void OnInterimBlock(int code);
    bool ReadContentLength(IString const& line);
    bool ReadChunkSize(std::string const& line, int64_t& size) const;
    // The first received buffer that still holds bytes (empty ones are dropped), or null.
    SocketBuffer* NextInput();
    // Copies up to `count` bytes of _input into `piece`, made of `pieceSize` bytes when there is
    // none; a full piece joins the body. Returns the number copied.
    int CopyToBody(int count, int pieceSize, SocketBuffer*& piece);
    // CopyToBody, or with a sink every available byte up to `count` written straight from the
    // received buffers.
    int64_t DeliverBody(int64_t count, int pieceSize, SocketBuffer*& piece);
    void FlushPiece(SocketBuffer*& piece);
    // Has the kernel map the large body piece's memory a little ahead of byte `end`.
    void MapAhead(SocketBuffer& piece, int64_t end);
    bool AdmitBodyBytes(int64_t more);
    void Complete();
    // Ends the reply at the bound of a body the caller does not read; `knownLength`: the body's
    // length as far as it is known (kept bytes and those the framing says follow).
    void Cut(int64_t knownLength);
    void Fail();
    // Fail, said as the limit the reply went past.
    void Refuse(HttpReplyRefusal refusal, int64_t limit);
    bool ResultTakesText() const;
    // What is kept of a body the caller does not read: Http::Session::MaxUnusedBody, or the
    // session's reply bound when that is smaller.
    int64_t UnusedBound() const;

    // The piece MapAhead last served and how many of its bytes are mapped.
    SocketBuffer const* _mappedPiece;
    int64_t _mappedBytes;
    int _blockBytes;
    int64_t _bodyBytes;
    int64_t _chunkRemaining;
    bool _ended;
    bool _completed;
    bool _bytesAfterEnd;
    bool _bounded;
    bool _cut;
    int64_t _cutLength;
    HttpReplyRefusal _refusal;
    int64_t _refusalLimit;
    int64_t _received;
};

} // namespace Qorva
