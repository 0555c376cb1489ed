/*
 * Parses an HTTP/1.1 reply from the buffers given to AddData and keeps its body in _body or passes
 * it to the request's sink. Bytes queue in _input; ProcessResponse reads the header block, then
 * the payload reader its framing headers select. Progress is kept in members, so parsing stops
 * where the input runs out and resumes with the next buffer. AdmitBodyBytes checks sizes before
 * DeliverBody moves bytes. Complete, Cut and Fail end the reply and tell the session, while
 * OnConnectionClosed ends a body that runs until the close.
 */
#include "Core/Net/Http/HttpResponseStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>
#include <sys/mman.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/UnfilledBuffer.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

std::string Trimmed(std::string const& text)
{
    size_t first = 0;
    size_t end = text.size();
    while (first < end && IsAsciiWhitespace(text[first]))
        ++first;
    while (end > first && IsAsciiWhitespace(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

// The non-empty pieces between the separators, untrimmed.
std::vector<std::string> Pieces(std::string const& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // The bound is inclusive so that a start equal to the size ends the loop normally. Empty
    // pieces are dropped: "a::b" split at ':' gives "a" and "b", and a trailing separator adds
    // nothing.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal number as "%d" scans it: leading whitespace, a sign, digits; 0 without digits.
int DecimalNumber(std::string const& text)
{
    // strtol saturates at the limits of long, and the clamp then narrows to int, so an overlong
    // number becomes INT_MAX instead of wrapping.
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp(value, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)));
}

constexpr uintptr_t HugePage = 2 * 1024 * 1024;

// A body buffer whose every byte will be written before anything reads it: it is not zero
// filled, so a size the peer announced costs address space only, and memory is touched only as
// bytes arrive. Large ones are offered huge pages, which makes filling them much cheaper.
Buffer* NewBodyBuffer(int size)
{
    Buffer* buffer = NewUnfilledBuffer(size);
    if (static_cast<uintptr_t>(size) >= 2 * HugePage) {
        // The range shrinks to whole 2 MB pages inside the buffer: start rounds up and end rounds
        // down. A 5 MB buffer that begins 1 MB past a boundary spans 1 to 6 MB and is advised from
        // 2 to 6 MB. The result is not checked because the advice is only a hint.
        uintptr_t start = (reinterpret_cast<uintptr_t>(buffer->_data) + HugePage - 1) & ~(HugePage - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(buffer->_data) + static_cast<uintptr_t>(size)) & ~(HugePage - 1);
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return buffer;
}

// Entries are compared whole with upper-cased, trimmed header pieces, so a new entry must be
// written in upper case and without surrounding spaces.
char const* const AcceptedContentTypes[] = {
    "TEXT/XML", "APPLICATION/JSON", "CHARSET=UTF-8", "CHARSET=\"UTF-8\"", "VERSION=1.0",
};

} // namespace

// The session is held as a raw pointer and called back when the reply ends, so it must outlive
// this stream.
Http::Session::HttpResponseStream::HttpResponseStream(NeverNull<Http::Session> const& session)
    : _session(session.ptr()), _headersComplete(false), _line(256), _lineLength(0), _status(0),
      _hasContentLength(false), _contentLength(0), _chunked(false), _closeDelimited(false), _inChunk(false),
      _expectChunkEnd(false), _sawCarriageReturn(false), _lastChunk(false), _currentChunk(nullptr),
      _closeBuffer(nullptr), _toSink(false), _mappedPiece(nullptr), _mappedBytes(0), _blockBytes(0), _bodyBytes(0), _chunkRemaining(0), _ended(false), _completed(false),
      _bytesAfterEnd(false), _bounded(false), _cut(false), _cutLength(0), _refusal(HttpReplyRefusal::None),
      _refusalLimit(0), _received(0)
{
}

Http::Session::HttpResponseStream::~HttpResponseStream()
{
    // These two pieces belong to the stream until FlushPiece hands them to _body and nulls the
    // member, so a piece is not deleted twice.
    delete _currentChunk;
    _currentChunk = nullptr;
    delete _closeBuffer;
    _closeBuffer = nullptr;
}

// Takes ownership of the buffer: it is either deleted here or queued in _input. Exceptions from
// parsing stop here and become a failed reply.
void Http::Session::HttpResponseStream::AddData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    QORVA_FRAME();
    SocketBuffer* data = buffer.ptr();
    if (data->_pos < 0) {
        XTrace::Error("SocketBuffer being added with negative _pos field.");
        // Reading from before the buffer's start would read outside it.
        data->_pos = 0;
    }
    if (data->Unconsumed() <= 0) {
        delete data;
        return;
    }
    if (_ended) {
        // Nothing that arrives after the end changes the result; it only tells that the
        // connection no longer lines up with the requests.
        _bytesAfterEnd = true;
        delete data;
        return;
    }
    // Counted before parsing, so header and framing bytes are included; bytes that came after the
    // end are not.
    _received += data->Unconsumed();
    _input.AppendBuffer(NeverNullTransfer<SocketBuffer>(data));
    try {
        ProcessResponse();
    } catch (Exception const& error) {
        XTrace::Error("Reading the HTTP response failed: {0,s}", FormatArgs(String(error.getMessage().std_str())));
        Fail();
    } catch (std::exception const& error) {
        XTrace::Error("Reading the HTTP response failed: {0,s}", FormatArgs(String(error.what())));
        Fail();
    }
}

// A false from ProcessHeaders means that more input is needed or that the reply has ended; either
// way there is nothing further to do now. ProcessPayload runs even when no input is left after the
// headers, which lets a reply with Content-Length 0 complete at once.
void Http::Session::HttpResponseStream::ProcessResponse()
{
    while (!_ended && !_headersComplete) {
        if (!ProcessHeaders())
            return;
    }
    if (!_ended)
        ProcessPayload();
}

int Http::Session::HttpResponseStream::ReadByte()
{
    return _input.GetByte();
}

int Http::Session::HttpResponseStream::ReadPayloadByte()
{
    return _body.GetByte();
}

// Collects header lines byte by byte until a blank line ends the block. The unfinished line stays
// in _line and the finished ones in _headerLines, so a block split between buffers at whatever
// byte is picked up where it stopped.
bool Http::Session::HttpResponseStream::ProcessHeaders()
{
    for (;;) {
        int byte = ReadByte();
        if (byte < 0)
            return false;
        // Carriage returns and line feeds count too. A block of exactly MaxHeaderBlock bytes
        // passes and the next byte refuses it, which bounds memory even when the individual lines
        // are short.
        if (++_blockBytes > MaxHeaderBlock) {
            XTrace::Error("HTTP header block exceeds {0,n} bytes.", FormatArgs(MaxHeaderBlock));
            Refuse(HttpReplyRefusal::HeaderTooLarge, MaxHeaderBlock);
            return false;
        }
        // Carriage returns are dropped wherever they stand, so a line ends at its line feed with
        // or without one before it.
        if (byte == 13)
            continue;
        if (byte == 10) {
            if (_headerLines.Count() > 0 && _lineLength == 0) {
                int code = 0;
                if (IsInterimBlock(code)) {
                    OnInterimBlock(code);
                    // The interim handling calls into the session, so _ended is checked again
                    // before more bytes are taken.
                    if (_ended)
                        return false;
                    continue;
                }
                _headersComplete = true;
                return ParseHttpHeaders();
            }
            String* line = new String();
            line->Trim(_line);
            _headerLines.Add(line);
            _line.Clear();
            _lineLength = 0;
            continue;
        }
        // Checked before the append, so a line may hold exactly MaxHeaderLine bytes, its line
        // ending not counted.
        if (_lineLength >= MaxHeaderLine) {
            XTrace::Error("HTTP header line exceeds {0,n} bytes.", FormatArgs(MaxHeaderLine));
            Refuse(HttpReplyRefusal::HeaderLineTooLong, MaxHeaderLine);
            return false;
        }
        _line.Append(static_cast<char>(byte));
        ++_lineLength;
    }
}

// Needs at least one header line, which the caller has checked. "HTTP/1.1 100 Continue" splits
// into three words, the second gives 100, and the block counts as interim; with 200 it is the
// final reply.
bool Http::Session::HttpResponseStream::IsInterimBlock(int& code) const
{
    std::string first = string_span(*_headerLines[0]).std_str();
    if (!Upper(first).starts_with("HTTP/1.1"))
        return false;
    std::vector<std::string> words = Pieces(first, ' ');
    if (words.size() < 2)
        return false;
    code = DecimalNumber(words[1]);
    return code >= 100 && code <= 199;
}

void Http::Session::HttpResponseStream::OnInterimBlock(int code)
{
    // Only the 100 a held-back body waits for releases it; any other interim reply (an unasked
    // 100, a 102 or 103) is passed over and the final reply is read next.
    if (code == 100 && _session->_expectContinue && !_session->_continueReceived && _session->HasHeldPayload()) {
        _session->_continueReceived = true;
        _session->ReleaseHeldPayload();
    }
    _headerLines.Clear();
    _line.Clear();
    _lineLength = 0;
    // The count restarts, so the final reply has the full MaxHeaderBlock to itself, whatever the
    // interim blocks used.
    _blockBytes = 0;
}

// Reads the status line, then the headers that decide the framing, and last starts the sink. A
// false return means that Fail has already run and the session has been told.
bool Http::Session::HttpResponseStream::ParseHttpHeaders()
{
    QORVA_FRAME();
    // Stands until the status line has been read, so a block malformed before that point is
    // reported to the session as 400.
    _status = 400;
    if (_headerLines.Count() < 2) {
        XTrace::Error("Invalid HTTP headers.");
        Fail();
        return false;
    }
    String const& firstLine = *_headerLines[0];
    std::string first = string_span(firstLine).std_str();
    std::vector<std::string> words = Pieces(first, ' ');
    if (!Upper(first).starts_with("HTTP/1.1") || words.size() < 2) {
        HttpHeaderParsingError("Unexpected first HTTP header: {0,s}", FormatArgs(firstLine));
        return false;
    }
    _status = DecimalNumber(words[1]);
    // Only a 2xx body goes to the sink. An error's body is kept in memory instead, so an error
    // page does not end up in the file or document the caller asked for.
    _toSink = _session->_result != nullptr && _session->_result->_bodySink != nullptr && _status >= 200 &&
              _status <= 299;
    bool const success = _status >= 200 && _status <= 299;
    // A body nobody asked to read is kept only up to UnusedBound: that of a non-2xx reply, of a
    // request without a result, or of one marked _bodyUnused. A sink body is exempt because it is
    // not held in memory here.
    _bounded = !_toSink && (!success || _session->_result == nullptr || _session->_result->_bodyUnused);
    if (_status == 301) {
        XTrace::Info("Http Response 301.  URL moved permanently.");
    } else if (_status == 302) {
        XTrace::Info("Http Response 302.  Redirect.");
    } else if (_status != 200 && _status != 201 && _status != 500) {
        String code(words[1]);
        XTrace::Error("Http Response Error: {0,s}", FormatArgs(code));
    }

    for (int i = 1; i < _headerLines.Count(); ++i) {
        String const& line = *_headerLines[i];
        std::string text = string_span(line).std_str();
        std::string upper = Upper(text);
        if (upper.starts_with("CONTENT-TYPE") && !_session->_acceptsAnyContentType) {
            std::vector<std::string> parts = Pieces(text, ':');
            if (parts.size() != 2) {
                HttpHeaderParsingError("Unexpected HTTP Content-Type header: {0,s}", FormatArgs(line));
                return false;
            }
            // "application/json; charset=utf-8" gives two pieces, and each must match an accepted
            // entry once trimmed and upper-cased. A piece that starts with text/html ends the
            // check, so its parameters are not looked at.
            for (std::string const& piece : Pieces(parts[1], ';')) {
                std::string item = Upper(Trimmed(piece));
                if (item.starts_with("TEXT/HTML"))
                    break;
                bool accepted = false;
                for (char const* known : AcceptedContentTypes)
                    accepted = accepted || item == known;
                if (!accepted) {
                    HttpHeaderParsingError("Unsupported HTTP Content-Type header: {0,s}", FormatArgs(line));
                    return false;
                }
            }
        } else if (upper.starts_with("CONTENT-LENGTH")) {
            if (!ReadContentLength(line))
                return false;
        } else if (upper.starts_with("TRANSFER-ENCODING")) {
            std::vector<std::string> parts = Pieces(text, ':');
            if (parts.size() != 2) {
                HttpHeaderParsingError("Invalid Transfer-encoding header: {0,s}", FormatArgs(line));
                return false;
            }
            String encoding(Upper(Trimmed(parts[1])));
            if (!(encoding == "CHUNKED")) {
                HttpHeaderParsingError("Transfer encoding '{0,s}' is not supported.", FormatArgs(encoding));
                return false;
            }
            _chunked = true;
        } else if (upper.starts_with("SET-COOKIE")) {
            size_t colon = text.find(':');
            if (colon == std::string::npos) {
                HttpHeaderParsingError("Unexpected HTTP Set-Cookie header format: '{0,s}'", FormatArgs(line));
                return false;
            }
            // The text is cut at the first colon only, since a cookie's value may hold more of
            // them; Pieces would split it there. Location below is cut the same way, as a URL has
            // a colon after its scheme.
            _session->_cookies.AddCookie(String(text.substr(colon + 1)));
        } else if (upper.starts_with("LOCATION")) {
            size_t colon = text.find(':');
            if (colon == std::string::npos) {
                HttpHeaderParsingError("Unexpected HTTP Location header format: '{0,s}'", FormatArgs(line));
                return false;
            }
            _location = String(text.substr(colon + 1));
            _session->_location = String(Trimmed(text.substr(colon + 1)));
        } else if (upper.starts_with("CONNECTION: CLOSE")) {
            _closeDelimited = true;
        }
    }
    // From here _line gathers chunk size lines, so it must start empty.
    if (_chunked) {
        _line.Clear();
        _lineLength = 0;
    }
    // The sink starts only after the whole header block was accepted, because it is given the
    // header lines and may choose how to read the body from them.
    if (_toSink && !_session->_result->_bodySink->Begin(_headerLines)) {
        Fail();
        return false;
    }
    return true;
}

bool Http::Session::HttpResponseStream::ReadContentLength(IString const& line)
{
    std::vector<std::string> parts = Pieces(string_span(line).std_str(), ':');
    bool valid = parts.size() == 2;
    int64_t value = 0;
    // A sign, no digits or a value beyond 32 bits is refused when the body is held in memory:
    // the body buffer and the end of the body are both taken from this number. A body written
    // to a sink is never held, so it may be as long as a file.
    // A body that is not kept past its bound may announce any length too.
    // So may one the reply bound refuses: past the bound it is said as too large, not unreadable.
    int64_t const limit = _toSink || _bounded || _session->_replyBound > 0 ? MaxSinkBody : INT_MAX;
    if (valid) {
        std::string const& number = parts[1];
        size_t i = 0;
        while (i < number.size() && IsAsciiWhitespace(number[i]))
            ++i;
        if (i < number.size() && number[i] == '+')
            ++i;
        size_t digits = 0;
        // The limit is tested after each digit, so the loop stops at the first one that passes it
        // and value does not grow further. "12" goes 1, then 1 * 10 + 2 = 12.
        while (valid && i < number.size() && number[i] >= '0' && number[i] <= '9') {
            value = value * 10 + (number[i] - '0');
            valid = value <= limit;
            ++i;
            ++digits;
        }
        valid = valid && digits > 0;
    }
    if (!valid) {
        HttpHeaderParsingError("Unsupported HTTP Content-Length header: {0,s}", FormatArgs(line));
        return false;
    }
    _contentLength = value;
    _hasContentLength = true;
    return true;
}

void Http::Session::HttpResponseStream::ProcessPayload()
{
    // The order matters: chunked framing wins over a Content-Length sent beside it, and reading
    // until the close is used only when neither is there.
    if (_chunked)
        ProcessPayloadByChunkEncoding();
    else if (_hasContentLength)
        ProcessPayloadByContentLength();
    else if (_closeDelimited)
        ProcessPayloadByConnectionClose();
    else
        // No way to tell where a body would end: nothing is read, and nothing is kept.
        _input.Clear();
}

// The smaller of the request's reply bound and MaxUnusedBody; a reply bound of 0 means that none
// was set, so MaxUnusedBody applies.
int64_t Http::Session::HttpResponseStream::UnusedBound() const
{
    // A caller may still parse an error's body (a SOAP fault): it is kept no larger than what
    // the request takes of a reply it reads.
    int64_t const bound = _session->_replyBound;
    return bound > 0 && bound < Http::Session::MaxUnusedBody ? bound : Http::Session::MaxUnusedBody;
}

bool Http::Session::HttpResponseStream::ResultTakesText() const
{
    return _session->_result != nullptr && !_session->_result->_returnAsChain;
}

// Decides, before the bytes are read, whether the body may grow by this many. Callers pass the
// announced length, a chunk's size or the bytes in hand. With a reply bound of 100 and 80 bytes
// kept, a chunk of 30 makes 110 and is refused. On false the reply has already ended and the
// session has been told, so the caller just returns.
bool Http::Session::HttpResponseStream::AdmitBodyBytes(int64_t more)
{
    // Never more than its bound is kept of it.
    if (_bounded)
        return true;
    int64_t total = _bodyBytes + more;
    if (_toSink) {
        if (total <= MaxSinkBody)
            return true;
        XTrace::Error("HTTP response body exceeds {0,n64} bytes: {1,n64} bytes with the bytes in hand.",
                      FormatArgs(static_cast<long long>(MaxSinkBody), static_cast<long long>(total)));
        Fail();
        return false;
    }
    int64_t const bound = _session->_replyBound;
    if (bound > 0 && total > bound) {
        // Refused before a byte past the bound is read: what the framing announces is enough.
        XTrace::Error("HTTP {0,n} reply refused: its body is larger than the {1,n64} bytes the request takes "
                      "({2,n64} bytes at least).",
                      FormatArgs(_status, static_cast<long long>(bound), static_cast<long long>(total)));
        Refuse(HttpReplyRefusal::TooLarge, bound);
        return false;
    }
    // The comparison is inclusive: text of exactly MaxTextPayload bytes is already too large. This
    // path ends the reply through its own session call instead of Fail.
    if (ResultTakesText() && total >= Http::Session::MaxTextPayload) {
        _ended = true;
        _session->OnHttpPayloadTooLarge();
        return false;
    }
    if (total > INT_MAX) {
        // A body kept whole (a compressed array reply among them) is counted in an int.
        XTrace::Error("HTTP response body exceeds {0,n} bytes: {1,n64} bytes with the bytes in hand.",
                      FormatArgs(INT_MAX, static_cast<long long>(total)));
        Fail();
        return false;
    }
    return true;
}

// Drops used-up buffers from the front of the queue and returns the first with bytes left, still
// owned by _input, or null when the queue is empty.
SocketBuffer* Http::Session::HttpResponseStream::NextInput()
{
    while (SocketBuffer* front = _input.GetFront()) {
        if (front->Unconsumed() > 0)
            return front;
        _input.ConsumeFront();
    }
    return nullptr;
}

// Copies up to count bytes and returns how many the input could supply. pieceSize matters only
// when a new piece is made; an unfinished piece keeps its size. With a size of 4 and 10 bytes to
// copy, two full pieces go to _body and the third stays in piece with 2 bytes until more arrive or
// the body ends.
int Http::Session::HttpResponseStream::CopyToBody(int count, int pieceSize, SocketBuffer*& piece)
{
    int copied = 0;
    while (copied < count) {
        SocketBuffer* front = NextInput();
        if (front == nullptr)
            break;
        int available = front->Unconsumed();
        if (piece == nullptr)
            piece = new SocketBuffer(NeverNullTransfer<Buffer>(NewBodyBuffer(pieceSize)), 0, 0);
        int room = piece->_buffer->_size - piece->_dataLength;
        int n = std::min(std::min(available, room), count - copied);
        MapAhead(*piece, piece->_dataLength + n);
        std::memcpy(piece->_buffer->_data + piece->_dataLength, front->_buffer->_data + front->_pos,
                    static_cast<size_t>(n));
        piece->_dataLength += n;
        _input.ConsumeBytes(n);
        copied += n;
        if (piece->_dataLength == piece->_buffer->_size)
            FlushPiece(piece);
    }
    _bodyBytes += copied;
    return copied;
}

// Moves body bytes one of three ways: into memory whole, into memory up to UnusedBound, or into
// the sink. It returns the bytes taken, which may be fewer than count when the input runs dry, and
// may end the reply through Cut or Fail, so callers check _ended afterwards.
int64_t Http::Session::HttpResponseStream::DeliverBody(int64_t count, int pieceSize, SocketBuffer*& piece)
{
    if (!_toSink && !_bounded)
        return CopyToBody(static_cast<int>(std::min<int64_t>(count, INT_MAX)), pieceSize, piece);
    if (_bounded) {
        int64_t const kept = UnusedBound();
        int64_t const room = kept - _bodyBytes;
        int const copied = CopyToBody(static_cast<int>(std::min(count, room)), pieceSize, piece);
        // More of the body is known to follow than the bound leaves room for: the rest is not
        // read, however much (or how endless) it is.
        if (count > room && _bodyBytes >= kept)
            Cut(_bodyBytes - copied + count);
        return copied;
    }
    Http::WebResult& result = *_session->_result;
    int64_t written = 0;
    while (written < count) {
        SocketBuffer* front = NextInput();
        if (front == nullptr)
            break;
        int n = static_cast<int>(std::min<int64_t>(front->Unconsumed(), count - written));
        if (!result._bodySink->Write(front->_buffer->_data + front->_pos, n)) {
            Fail();
            break;
        }
        // Consumed only after the sink accepted the bytes, so _sinkBytes and the input queue
        // advance together.
        _input.ConsumeBytes(n);
        written += n;
        result._sinkBytes += n;
    }
    _bodyBytes += written;
    return written;
}

void Http::Session::HttpResponseStream::MapAhead(SocketBuffer& piece, int64_t end)
{
    // Filled by copying alone, a large body meets its fresh memory one page fault at a time, and
    // where faults pass through a hypervisor they cost far more than the copy: the reader fell
    // behind the network, and the socket stopped reading until it caught up. The kernel maps a
    // stretch at once far more cheaply. Only a little beyond the bytes that arrived is mapped, so
    // an announced size still costs address space only.
    if (&piece != _mappedPiece) {
        _mappedPiece = &piece;
        _mappedBytes = 0;
    }
    Buffer& buffer = *piece._buffer;
    if (static_cast<uintptr_t>(buffer._size) < 2 * HugePage || end <= _mappedBytes)
        return;
    uintptr_t start = reinterpret_cast<uintptr_t>(buffer._data);
    // madvise needs a page-aligned start, so it rounds down to 4096. The end rounds up to a 2 MB
    // boundary plus one more huge page, capped at the buffer's end. For a large buffer on such a
    // boundary, the first 100 bytes map 4 MB, and later calls return early until the copy passes
    // that mark.
    uintptr_t from = (start + static_cast<uintptr_t>(_mappedBytes)) & ~static_cast<uintptr_t>(4095);
    uintptr_t through = ((start + static_cast<uintptr_t>(end) + HugePage - 1) & ~(HugePage - 1)) + HugePage;
    through = std::min(through, start + static_cast<uintptr_t>(buffer._size));
    // Without the kernel's help (before Linux 5.14) the copy maps the pages itself, as before.
    (void)madvise(reinterpret_cast<void*>(from), through - from, MADV_POPULATE_WRITE);
    _mappedBytes = static_cast<int64_t>(through - start);
}

void Http::Session::HttpResponseStream::FlushPiece(SocketBuffer*& piece)
{
    SocketBuffer* filled = piece;
    // The caller's pointer is nulled before the piece is handed over, since _body owns it
    // afterwards. An empty piece is deleted, not queued.
    piece = nullptr;
    if (filled == nullptr)
        return;
    if (filled->Unconsumed() <= 0) {
        delete filled;
        return;
    }
    _body.AppendBuffer(NeverNullTransfer<SocketBuffer>(filled));
}

void Http::Session::HttpResponseStream::ProcessPayloadByContentLength()
{
    // True until the first body bytes are taken, so the announced length is judged before a buffer
    // of that size is made.
    if (_bodyBytes == 0 && _currentChunk == nullptr) {
        if (_contentLength == 0) {
            Complete();
            return;
        }
        if (!AdmitBodyBytes(_contentLength))
            return;
    }
    // The whole body normally goes into one buffer of the announced length, which later calls keep
    // filling. A bounded body gets a buffer no larger than its bound, however long it claims to
    // be.
    int64_t const pieceLimit = _bounded ? UnusedBound() : INT_MAX;
    DeliverBody(_contentLength - _bodyBytes, static_cast<int>(std::min(_contentLength, pieceLimit)), _currentChunk);
    // DeliverBody may have ended the reply by a cut or a failure, and completing it then would
    // tell the session twice.
    if (!_ended && _bodyBytes == _contentLength)
        Complete();
}

// Cycles through size line, data and line break, resuming by the flags. For a chunk of 5, "5",
// "hello" and the break after it are read in turn; the size line "0" then skips the data step, and
// the blank line after it completes the reply.
void Http::Session::HttpResponseStream::ProcessPayloadByChunkEncoding()
{
    for (;;) {
        bool more;
        if (_inChunk)
            more = GetChunk();
        else if (_expectChunkEnd)
            more = GetTrailingNewLine();
        else
            more = GetChunkLength();
        if (!more || _ended)
            return;
    }
}

// "1A" gives 1 * 16 + 10 = 26. "7FFFFFFF" is the largest size accepted; the limit is tested after
// each digit, so a long run of digits cannot overflow size.
bool Http::Session::HttpResponseStream::ReadChunkSize(std::string const& line, int64_t& size) const
{
    std::string text = Trimmed(line);
    size = 0;
    size_t digits = 0;
    // Digits up to the first other character (a chunk extension after ";" is ignored). No
    // digits, a sign, or a size beyond 31 bits would otherwise pass for the last chunk.
    for (char c : text) {
        int value = HexDigitValue(c);
        if (value < 0)
            break;
        size = size * 16 + value;
        if (size > INT_MAX)
            return false;
        ++digits;
    }
    return digits > 0;
}

bool Http::Session::HttpResponseStream::GetChunkLength()
{
    for (;;) {
        int byte = ReadByte();
        if (byte < 0)
            return false;
        if (byte == 13)
            continue;
        if (byte != 10) {
            if (_lineLength >= MaxHeaderLine) {
                XTrace::Error("HTTP chunk size line exceeds {0,n} bytes.", FormatArgs(MaxHeaderLine));
                Fail();
                return false;
            }
            _line.Append(static_cast<char>(byte));
            ++_lineLength;
            continue;
        }
        std::string line = string_span(_line).std_str();
        _line.Clear();
        _lineLength = 0;
        int64_t size = 0;
        if (!ReadChunkSize(line, size)) {
            String shown(Trimmed(line));
            XTrace::Error("Unsupported chunk size: '{0,s}'", FormatArgs(shown));
            Fail();
            return false;
        }
        // The zero chunk carries no data, so it goes straight to the line break, and _lastChunk
        // makes that break end the body.
        if (size == 0) {
            _lastChunk = true;
            _expectChunkEnd = true;
            return true;
        }
        // Each chunk is judged together with the body bytes so far, so many small chunks cannot
        // add up to more than the limits allow.
        if (!AdmitBodyBytes(size))
            return false;
        _chunkRemaining = size;
        _inChunk = true;
        return true;
    }
}

bool Http::Session::HttpResponseStream::GetChunk()
{
    int64_t const pieceLimit = _bounded ? UnusedBound() : INT_MAX;
    int64_t copied = DeliverBody(_chunkRemaining, static_cast<int>(std::min(_chunkRemaining, pieceLimit)), _currentChunk);
    _chunkRemaining -= copied;
    // The chunk is not all here yet, or delivering it ended the reply; the unfinished piece waits
    // in _currentChunk.
    if (_chunkRemaining > 0 || _ended)
        return false;
    FlushPiece(_currentChunk);
    _inChunk = false;
    _expectChunkEnd = true;
    return true;
}

// Takes one byte per call, and _sawCarriageReturn remembers the first, so the pair may be split
// between two buffers.
bool Http::Session::HttpResponseStream::GetTrailingNewLine()
{
    int byte = ReadByte();
    if (byte < 0)
        return false;
    if (!_sawCarriageReturn) {
        if (byte != 13) {
            XTrace::Error("Unexpected chunk format.  No carriage return.");
            Fail();
            return false;
        }
        _sawCarriageReturn = true;
        return true;
    }
    if (byte != 10) {
        XTrace::Error("Unexpected chunk format.  No line break.");
        Fail();
        return false;
    }
    _expectChunkEnd = false;
    _sawCarriageReturn = false;
    if (_lastChunk) {
        Complete();
        return false;
    }
    return true;
}

void Http::Session::HttpResponseStream::ProcessPayloadByConnectionClose()
{
    int available = _input.GetTotalDataUnconsumed();
    if (available <= 0 || !AdmitBodyBytes(available))
        return;
    // No length is known, so the body is gathered in pieces of CloseBufferSize, and the last one
    // stays in _closeBuffer until the connection closes.
    DeliverBody(available, CloseBufferSize, _closeBuffer);
}

// Tells a close that ends the body from one that breaks it off: with chunks or a Content-Length,
// the framing alone says where the body ends.
bool Http::Session::HttpResponseStream::IsReadingToClose() const
{
    return _headersComplete && !_ended && !_chunked && !_hasContentLength && _closeDelimited;
}

void Http::Session::HttpResponseStream::OnConnectionClosed()
{
    // The last piece is usually only partly filled, and its bytes would be missing from _body
    // without this. Unlike Complete, a successful end here makes no call to the session.
    FlushPiece(_closeBuffer);
    if (_toSink && !_session->_result->_bodySink->End()) {
        Fail();
        return;
    }
    _ended = true;
    _completed = true;
}

bool Http::Session::HttpResponseStream::EndedCleanly() const
{
    // A cut reply counts as completed but leaves part of its body on the connection, and leftover
    // input or late bytes belong to no request; each of these makes the answer false.
    return _completed && !_cut && !_bytesAfterEnd && _input.GetTotalDataUnconsumed() == 0;
}

void Http::Session::HttpResponseStream::HttpHeaderParsingError(char const* format, FormatArgs const& args)
{
    XTrace::Error(format, args);
    Fail();
}

void Http::Session::HttpResponseStream::Complete()
{
    FlushPiece(_currentChunk);
    // The sink has the last word: if its End fails, the reply fails, and the session hears only of
    // the failure.
    if (_toSink && !_session->_result->_bodySink->End()) {
        Fail();
        return;
    }
    _ended = true;
    _completed = true;
    _session->OnHttpResponseParsed();
}

void Http::Session::HttpResponseStream::Cut(int64_t knownLength)
{
    FlushPiece(_currentChunk);
    FlushPiece(_closeBuffer);
    _cut = true;
    _cutLength = knownLength;
    XTrace::Info("HTTP {0,n} reply: its body is longer than the {1,n} bytes kept of one that is not read (at "
                 "least {2,n64} bytes); the rest is not read, and the connection is closed.",
                 FormatArgs(_status, static_cast<int>(UnusedBound()), static_cast<long long>(knownLength)));
    _ended = true;
    // What was kept is a usable result, so the reply counts as completed; _cut records that it is
    // not the whole body.
    _completed = true;
    _session->OnHttpResponseParsed();
}

void Http::Session::HttpResponseStream::Refuse(HttpReplyRefusal refusal, int64_t limit)
{
    // Set before Fail, so the reason and the limit are in place when the session is told.
    _refusal = refusal;
    _refusalLimit = limit;
    // Nothing of a refused reply is handed on: what was kept of it goes now.
    delete _currentChunk;
    _currentChunk = nullptr;
    delete _closeBuffer;
    _closeBuffer = nullptr;
    _body.Clear();
    Fail();
}

void Http::Session::HttpResponseStream::Fail()
{
    // Set before the session is called, so data that arrives later is dropped by AddData.
    // _completed stays as it was, and the status passed on is 0 if no header block was ever
    // finished.
    _ended = true;
    _session->OnHttpProcessingError(_status);
}

} // namespace Qorva
