// Json::Parser: a state machine that reads a JSON document from text, a buffer chain or a gzip
// stream as it arrives, without holding the whole text, onto one JsonTape: a parsed document
// costs a word or two a value, not a node a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Json/Json.h"
#include "Core/Json/JsonTapeBuilder.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

class GzipDecompressor;
class SocketBufferChain;

class Json::Parser
{
public:
    // Containers may nest this deep (the root counts); deeper input fails the parse.
    static constexpr int MaxDepth = 512;
    // The rest of a document that could not be read is logged up to this many bytes.
    static constexpr int MaxTracedBytes = 4096;

    // The root must be a new node without members: the document is read into it.
    explicit Parser(NeverNull<Json> const& root);
    ~Parser();

    Parser(Parser const&) = delete;
    Parser& operator=(Parser const&) = delete;

    // Each succeeds only when the root value was closed and nothing but whitespace followed.
    // Whatever was read before a failure stays in the root.
    bool Parse(IString const& text);
    // Stops at the first byte that fails and leaves the rest in the chain.
    bool Parse(SocketBufferChain& chain);
    // The source's output limit bounds the text read; what the document holds is bounded only
    // by a held limit set here (a document of small values holds up to four times its text).
    bool Parse(GzipDecompressor& source);

    // A document that arrives in pieces, read as each piece comes so that its text is never held
    // whole: false as soon as the parse failed (the rest of the input is then not wanted).
    // A document that is no JSON at all is read only as far as the trace shows it.
    bool Push(char const* bytes, size_t length);
    // The input ended: true only when the root was closed. Once Push failed, false again.
    bool End();

    // The most bytes the document being read and the text of the value in hand may hold
    // (0: no limit, the default); past it the parse fails with an Error line that gives both.
    void SetHeldLimit(int64_t bytes) { _heldLimit = bytes; }
    int64_t GetHeldLimit() const { return _heldLimit; }
    bool HeldLimitExceeded() const { return _overLimit; }

    // Why a parse failed, for a caller that says so: a peer's reply that is empty, cut short
    // and not JSON at all are different faults at its end.
    enum class Failure : uint8_t
    {
        None,
        // The input ended before a document began (nothing, or blanks only).
        Empty,
        // The input ended inside the document.
        CutShort,
        // A byte no JSON holds there (a root that is no object or array, bytes after the root).
        NotJson,
        OverLimit,
        // Containers nested deeper than MaxDepth.
        TooDeep,
    };
    Failure GetFailure() const { return _failure; }

private:
    enum class State : uint8_t
    {
        RootReady,
        RootClose,
        TraceRest,
        Members,
        Name,
        Colon,
        MemberValue,
        Items,
        String,
        Escape,
        UnicodeEscape,
        Number,
        Literal
    };

    // Reads the bytes; false (with an Error line) at the first one that fails, which `used`
    // then counts with those before it.
    bool Feed(char const* bytes, size_t length, size_t& used);
    // The end of the input: true only when the root was closed.
    bool OnEof();
    // Hands what was read to the root, closing whatever a failure left open.
    bool Finish(bool parsed);

    // The bytes of a name or string value from `i` up to its end, or all of them when it goes
    // on in the next buffer; returns the index after what was read. ReadNumber the same for a
    // number, which the byte after it ends.
    size_t ReadText(char const* bytes, size_t length, size_t i);
    size_t ReadNumber(char const* bytes, size_t length, size_t i);
    // The first byte of a value: false (with an Error line) for a byte no value starts with
    // or a container nested too deep. A number's first byte is left for the Number state.
    bool StartValue(char c, bool& consumed);
    State AfterValue() const { return _builder.InArray() ? State::Items : State::Members; }
    void CloseContainer();
    void FinishNumber(std::string_view token);
    void FinishText(std::string_view text);
    // Adds bytes or one byte to a name or string being read.
    void AppendRun(char const* bytes, size_t length);
    void AppendCodePoint(uint32_t codePoint);
    void OnUnicodeEscape(uint32_t codeUnit);
    void FlushHighSurrogate();
    void DecodeEscape(char c);
    bool Fail(char const* message);
    // Whether the parse may hold `more` bytes beyond what it holds; false (logged once, the
    // parse then fails) past the held limit.
    bool Admit(size_t more);
    // Makes room for `more` bytes in the token within the held limit; false when there is none.
    bool GrowToken(size_t more);

    Json* _document;
    JsonTapeBuilder _builder;
    State _state;
    // Reading a member name (not a string value) in the Name, Escape and UnicodeEscape states.
    bool _inName;
    std::string _token;
    StaticString const* _literal;
    JsonTape::Tag _literalTag;
    int32_t _literalPosition;
    // The hexadecimal digits of a \u escape read so far, and their value.
    int32_t _escapeDigits;
    uint32_t _escapeValue;
    // A \uD800-\uDBFF escape waiting for its low half; 0 when none.
    uint32_t _highSurrogate;
    // The start of an unreadable document, for the log.
    std::string _trace;
    int64_t _heldLimit;
    bool _overLimit;
    Failure _failure = Failure::None;
    // Push or End has handed the document to the root.
    bool _finished = false;
};

} // namespace Qorva
