/*
 * Turns a reply's body into the bounded text shown in the trace. The entry points choose between
 * the result's chain and its text; a chain is read as it stands or inflated first, depending on
 * the Content-Encoding found in the header lines. Inflating stops at a limit derived from the
 * compressed size. A body of which only the head was kept is reported with its recorded length
 * instead of the length of what is held.
 */
#include "Core/Net/Http/HttpBodyText.h"

#include <algorithm>
#include <cctype>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpTraceBody.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

// The casts to unsigned char matter: isspace and tolower are undefined for negative values, which
// bytes above 127 are where char is signed.
std::string LowerTrimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

HttpContentEncoding ReplyContentEncoding(List<String> const& headerLines)
{
    static std::string_view const name = "content-encoding:";
    for (String* line : headerLines) {
        if (line->GetPtr() == nullptr)
            continue;
        std::string_view text(line->GetPtr(), static_cast<size_t>(line->GetLength()));
        // The colon is part of the compared name, so a longer header name that merely starts the
        // same way does not match. The first matching line decides; a list such as "gzip, deflate"
        // equals no single value and gives Other.
        if (text.size() < name.size() || LowerTrimmed(text.substr(0, name.size())) != name)
            continue;
        std::string value = LowerTrimmed(text.substr(name.size()));
        if (value == "gzip" || value == "x-gzip")
            return HttpContentEncoding::Gzip;
        if (value == "deflate")
            return HttpContentEncoding::Deflate;
        if (value == "identity" || value.empty())
            return HttpContentEncoding::Identity;
        return HttpContentEncoding::Other;
    }
    return HttpContentEncoding::Identity;
}

int64_t InflateLimitFor(int64_t compressedBytes)
{
    if (compressedBytes <= 0)
        return MaxInflateRatio;
    // Dividing first keeps the product from overflowing: 1000 bytes may inflate to 64,000, and
    // from 16,777,216 bytes (1 GiB / 64) on, the answer is the fixed 1 GiB.
    return compressedBytes >= MaxInflatedBytes / MaxInflateRatio ? MaxInflatedBytes : compressedBytes * MaxInflateRatio;
}

String ChainBodyForTrace(SocketBufferChain& chain, HttpContentEncoding encoding, int64_t cutLength)
{
    // One byte past what is shown, so that the cut keeps a UTF-8 sequence whole.
    size_t const wanted = HttpTraceBodyLimit + 1;
    std::string start;
    if (encoding != HttpContentEncoding::Gzip && encoding != HttpContentEncoding::Deflate) {
        // Pieces are read from _pos without moving it, so the body stays in the chain for its
        // reader.
        for (SocketBuffer* piece : chain._list) {
            size_t room = wanted - start.size();
            // A negative count would become a huge size_t, hence the clamp to 0.
            size_t count = static_cast<size_t>(std::max(piece->Unconsumed(), 0));
            start.append(reinterpret_cast<char const*>(piece->_buffer->_data) + piece->_pos, std::min(count, room));
            if (start.size() >= wanted)
                break;
        }
        if (cutLength > 0)
            return HttpTraceBodyOf(start, cutLength, true);
        return HttpTraceBodyOf(start, chain.GetTotalDataUnconsumed());
    }
    // Taken before the first ReadByte, because inflating consumes the chain and would shrink the
    // size the limit is based on.
    int64_t limit = InflateLimitFor(chain.GetTotalDataUnconsumed());
    GzipDecompressor source(NeverNull<SocketBufferChain>(&chain), encoding == HttpContentEncoding::Gzip
                                                                     ? GzipDecompressor::Wrapper::Gzip
                                                                     : GzipDecompressor::Wrapper::Deflate);
    source.SetOutputLimit(limit);
    // Every byte is inflated to count the whole, only the first ones are kept.
    for (int c = source.ReadByte(); c >= 0; c = source.ReadByte())
        if (start.size() < wanted)
            start.push_back(static_cast<char>(c));
    if (source.LimitExceeded())
        XTrace::Error(InflateLimitText, FormatArgs(limit, source.GetInflated()));
    // The whole length is what the decompressor produced, not what `start` holds; the text is
    // marked as cut when inflating hit the limit or the session kept only the head.
    return HttpTraceBodyOf(start, source.GetProduced(), source.LimitExceeded() || cutLength > 0);
}

String ResultBodyForTrace(Http::WebResult& result)
{
    // Zero tells ChainBodyForTrace that the body is complete; the recorded length counts only
    // while _bodyCut is set.
    int64_t const cutLength = result._bodyCut ? result._cutBodyLength : 0;
    if (result._returnAsChain)
        return ChainBodyForTrace(result._payloadChain, ReplyContentEncoding(result._headerLines), cutLength);
    if (result._payload.IsNull() || result._payload->GetPtr() == nullptr)
        return String("");
    return BodyTextForTrace(*result._payload, result);
}

String BodyTextForTrace(IString const& text, Http::WebResult const& result)
{
    if (!result._bodyCut)
        return HttpTraceBody(text);
    std::string_view const head(text.GetPtr() != nullptr ? text.GetPtr() : "",
                                static_cast<size_t>(std::max(text.GetLength(), 0)));
    return HttpTraceBodyOf(head, result._cutBodyLength, true);
}

} // namespace Qorva
