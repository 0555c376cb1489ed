// Http::JsonBodySink: a reply's JSON read into a document as the body arrives - a gzip or
// deflate body inflated on the way - so that its text is never held whole, and what the
// document takes is held to a budget as it grows.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/Compression/StreamInflater.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonParser.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpBodyText.h"

namespace Qorva {

class SocketBufferChain;

// The fault of a failed parse, as a reply's fault.
ReplyFault ReplyFaultOf(Json::Parser::Failure failure);
// The cause of a fault a reply's JSON had, in the console's words (a document past the budget
// names the budget, one nested too deep the depth read).
String ReplyJsonCause(ReplyFault fault, int64_t budget);

class Http::JsonBodySink : public Http::BodySink
{
public:
    // The most memory any kind may give one reply's document.
    static constexpr int64_t MaxBudget = int64_t(512) << 20;

    // `budget`: the most bytes the reply's document may take (see Json::Parser's held limit).
    explicit JsonBodySink(int64_t budget);
    ~JsonBodySink() override;

    bool Begin(List<String> const& headerLines) override;
    bool Write(unsigned char const* bytes, int count) override;
    bool End() override;

    // Reads a body kept as a chain (consumed) after these header lines, as if it had arrived.
    bool ReadChain(List<String> const& headerLines, SocketBufferChain& chain);

    // The body was no usable JSON, or its document passed the budget: no retry mends it.
    bool Refused() const { return _refused; }
    // Why, once Refused.
    ReplyFault GetFault() const { return _fault; }
    // The cause in the console's words (the budget named where it was passed).
    String FaultCause() const;
    int64_t GetBudget() const { return _budget; }
    // The document of a body that arrived whole and parsed; null otherwise (and once taken).
    std::unique_ptr<Json> TakeDocument();

private:
    bool Refuse(ReplyFault fault);
    bool Push(char const* bytes, size_t count);

    int64_t _budget;
    HttpContentEncoding _encoding;
    std::unique_ptr<StreamInflater> _inflater;
    std::unique_ptr<Json> _document;
    std::unique_ptr<Json::Parser> _parser;
    bool _whole;
    bool _refused;
    ReplyFault _fault;
};

} // namespace Qorva
