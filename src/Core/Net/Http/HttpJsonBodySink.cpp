/*
 * Parses a reply body into a Json document while it arrives. Begin resets the state of an earlier
 * try and picks an inflater from the reply's content encoding; Write passes bytes to the parser,
 * through the inflater if there is one, and End closes both. Failures go through Refuse, which
 * frees the partial document and leaves a fault to be asked for. TakeDocument gives the document
 * away once End has succeeded.
 */
#include "Core/Net/Http/HttpJsonBodySink.h"

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

ReplyFault ReplyFaultOf(Json::Parser::Failure failure)
{
    switch (failure) {
    case Json::Parser::Failure::Empty: return ReplyFault::Empty;
    case Json::Parser::Failure::CutShort: return ReplyFault::CutShort;
    case Json::Parser::Failure::OverLimit: return ReplyFault::OverBudget;
    case Json::Parser::Failure::TooDeep: return ReplyFault::TooDeep;
    // None is no fault, yet it shares the NotJson result so that the function returns a fault for
    // it too.
    case Json::Parser::Failure::None:
    case Json::Parser::Failure::NotJson: break;
    }
    return ReplyFault::NotJson;
}

Http::JsonBodySink::JsonBodySink(int64_t budget)
    : _budget(budget), _encoding(HttpContentEncoding::Identity), _whole(false), _refused(false),
      _fault(ReplyFault::NotJson)
{
}

Http::JsonBodySink::~JsonBodySink() = default;

bool Http::JsonBodySink::Begin(List<String> const& headerLines)
{
    // An earlier try's document goes before this one grows.
    _parser.reset();
    _document.reset(Json::GetRootNode().Release());
    // The parser fills the document it is given here, which is why the old parser was dropped
    // before the old document.
    _parser = std::make_unique<Json::Parser>(NeverNull<Json>(_document.get()));
    _parser->SetHeldLimit(_budget);
    _inflater.reset();
    _whole = false;
    _refused = false;
    _encoding = ReplyContentEncoding(headerLines);
    switch (_encoding) {
    case HttpContentEncoding::Identity: return true;
    case HttpContentEncoding::Gzip:
        _inflater = std::make_unique<StreamInflater>(GzipDecompressor::Wrapper::Gzip);
        return true;
    case HttpContentEncoding::Deflate:
        _inflater = std::make_unique<StreamInflater>(GzipDecompressor::Wrapper::Deflate);
        return true;
    case HttpContentEncoding::Other: break;
    }
    XTrace::Error("The reply's content encoding is not one this collector reads.");
    return Refuse(ReplyFault::Encoding);
}

bool Http::JsonBodySink::Push(char const* bytes, size_t count)
{
    if (_parser->Push(bytes, count))
        return true;
    // The failure is read from the parser as an argument, before Refuse destroys the parser.
    return Refuse(ReplyFaultOf(_parser->GetFailure()));
}

bool Http::JsonBodySink::Write(unsigned char const* bytes, int count)
{
    // There is no parser before Begin, after a refusal or after a successful End, so bytes
    // arriving then are turned away.
    if (_refused || _parser == nullptr)
        return false;
    if (!_inflater)
        return Push(reinterpret_cast<char const*>(bytes), static_cast<size_t>(count));
    auto push = [this](char const* text, size_t length) { return Push(text, length); };
    if (_inflater->Write(bytes, static_cast<size_t>(count), push))
        return true;
    // Bytes behind the compressed stream are no part of the answer.
    return _refused ? false : Refuse(ReplyFault::NotJson);
}

bool Http::JsonBodySink::End()
{
    if (_refused || _parser == nullptr)
        return false;
    // The inflater ends first because it may still push text, which the parser needs before its
    // own End decides whether the JSON is whole.
    if (_inflater) {
        auto push = [this](char const* text, size_t length) { return Push(text, length); };
        if (!_inflater->End(push))
            return _refused ? false : Refuse(ReplyFault::CutShort);
    }
    if (!_parser->End())
        return Refuse(ReplyFaultOf(_parser->GetFailure()));
    // The parser goes before the document can be handed to a caller.
    _parser.reset();
    _whole = true;
    return true;
}

// Runs Begin, Write and End over a stored body. A refused Write clears the rest of the chain,
// while a refused Begin leaves it unread.
bool Http::JsonBodySink::ReadChain(List<String> const& headerLines, SocketBufferChain& chain)
{
    if (!Begin(headerLines))
        return false;
    while (SocketBuffer* front = chain.GetFront()) {
        int const available = front->Unconsumed();
        if (available > 0 && !Write(front->_buffer->_data + front->_pos, available)) {
            chain.Clear();
            return false;
        }
        chain.ConsumeFront();
    }
    return End();
}

bool Http::JsonBodySink::Refuse(ReplyFault fault)
{
    // The first fault stands; a later call only repeats the release below.
    if (!_refused) {
        _refused = true;
        _fault = fault;
        if (fault == ReplyFault::OverBudget)
            XTrace::Error("The reply's document needed more than {0,n64} bytes, the most the collector gives one "
                          "reply: it is not read further.",
                          FormatArgs(static_cast<long long>(_budget)));
    }
    // What was read goes now: a refused reply is never used.
    _parser.reset();
    _document.reset();
    _inflater.reset();
    return false;
}

String ReplyJsonCause(ReplyFault fault, int64_t budget)
{
    if (fault == ReplyFault::OverBudget)
        return ReplyFaultCause(fault, ReplySizeWords(budget));
    if (fault == ReplyFault::TooDeep)
        return ReplyFaultCause(fault, String(FixedString("{0,n}", FormatArgs(Json::Parser::MaxDepth))));
    return ReplyFaultCause(fault, String());
}

String Http::JsonBodySink::FaultCause() const
{
    return ReplyJsonCause(_fault, _budget);
}

// Ownership moves to the caller, and _whole falls with it, so a second call returns null.
std::unique_ptr<Json> Http::JsonBodySink::TakeDocument()
{
    if (!_whole)
        return nullptr;
    _whole = false;
    return std::move(_document);
}

} // namespace Qorva
