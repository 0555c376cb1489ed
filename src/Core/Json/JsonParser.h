// Json::Parser: a byte-at-a-time state machine that fills a Json tree from text, a buffer chain
// or a gzip stream without holding the whole document.
#pragma once

#include <cstdint>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Json/Json.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

class GzipDecompressor;
class SocketBufferChain;

class Json::ParsingStateBase
{
public:
    explicit ParsingStateBase(Parser* parser) : _parser(parser) {}
    virtual ~ParsingStateBase() = default;

    // False ends the parse as a failure.
    virtual bool OnNextChar(char c);
    // The base logs "Unexpected end of JSON document" and fails.
    virtual bool OnEof();

protected:
    Parser* _parser;
};

class Json::Parser
{
public:
    // Containers may nest this deep (the root counts); deeper input fails the parse.
    static constexpr int MaxDepth = 512;
    // The rest of a document that could not be read is logged up to this many bytes.
    static constexpr int MaxTracedBytes = 4096;

    explicit Parser(NeverNull<Json> const& root);
    ~Parser();

    Parser(Parser const&) = delete;
    Parser& operator=(Parser const&) = delete;

    // Each succeeds only when the root value was closed and nothing but whitespace followed.
    bool Parse(IString const& text);
    // Stops at the first byte that fails and leaves the rest in the chain.
    bool Parse(SocketBufferChain& chain);
    bool Parse(GzipDecompressor& source);

private:
    class RootDocumentReadyState;
    class RootDocumentCloseState;
    class ReadyForPropertiesState;
    class ReadingPropertyNameState;
    class EscapeState;
    class ReadingPropertyColonState;
    class ReadingPropertyValueState;
    class ReadingPropertyStringValueState;
    class ReadingPropertyNumberValueState;
    class LiteralState;
    class ReadingPropertyArrayValueState;
    class ReadingUnicodeEscapeState;
    class TraceRestOfStringState;

    // Where a value goes and which states read the rest of it, for a member of an object and
    // for an item of an array.
    struct ValueStates
    {
        // Gives the receiving node the type; an array item is made here, once the byte is
        // known to start a value.
        Json* (*take)(Parser& parser, int32_t type);
        NeverNullTransferable<ParsingStateBase> const& string;
        NeverNullTransferable<ParsingStateBase> const& number;
        NeverNullTransferable<ParsingStateBase> const& trueLiteral;
        NeverNullTransferable<ParsingStateBase> const& falseLiteral;
        NeverNullTransferable<ParsingStateBase> const& nullLiteral;
        char const* unexpected;
    };

    bool Feed(char c) { return _state->OnNextChar(c); }
    // The first byte of a value: false (with an Error line, nothing added) for a byte no value
    // starts with or a container nested too deep.
    bool StartValue(char c, ValueStates const& next);

    // The node whose value is read; FailedValidationException when there is none.
    Json* Pending();
    // False (with an Error line) when one more container would nest too deep.
    bool CanOpenContainer();
    void Push(Json* container);
    // Pops the current container and chooses the state that follows it.
    ParsingStateBase* CloseContainer();
    void FinishNumber();
    void StartToken(char c);
    void AppendToken(char c);
    // The token so far as the pending node's text.
    void FinishString();
    void AppendCodePoint(uint32_t codePoint);
    void OnUnicodeEscape(uint32_t codeUnit);
    void FlushHighSurrogate();
    // After a backslash: the byte's meaning goes into the token and `back` reads on; "u"
    // starts a \uXXXX escape read by `unicode`, which returns to `back`.
    void DecodeEscape(char c, ParsingStateBase* back, ParsingStateBase* unicode);
    static ParsingStateBase* State(NeverNullTransferable<ParsingStateBase> const& holder) { return holder.operator->(); }

    Json* _document;
    Json* _current;
    Json* _pending;
    SimpleList<Json*> _stack;
    StringCat _token;
    int32_t _literalPosition;
    // The hexadecimal digits of a \u escape read so far, and their value.
    int32_t _escapeDigits;
    uint32_t _escapeValue;
    // A \uD800-\uDBFF escape waiting for its low half; 0 when none.
    uint32_t _highSurrogate;
    ParsingStateBase* _state;

    NeverNullTransferable<ParsingStateBase> _rootDocumentReady;
    NeverNullTransferable<ParsingStateBase> _rootDocumentClose;
    NeverNullTransferable<ParsingStateBase> _readyForProperties;
    NeverNullTransferable<ParsingStateBase> _readingPropertyName;
    NeverNullTransferable<ParsingStateBase> _readingPropertyEscapedName;
    NeverNullTransferable<ParsingStateBase> _readingPropertyColon;
    NeverNullTransferable<ParsingStateBase> _readingPropertyValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyStringValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyEscapedStringValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyNumberValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyTrueBoolValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyFalseBoolValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyNullValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyStringArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyEscapedStringArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyNumberArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyTrueBoolArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyFalseBoolArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingPropertyNullArrayValue;
    NeverNullTransferable<ParsingStateBase> _readingUnicodeEscapeInName;
    NeverNullTransferable<ParsingStateBase> _readingUnicodeEscapeInValue;
    NeverNullTransferable<ParsingStateBase> _readingUnicodeEscapeInArrayValue;
    NeverNullTransferable<ParsingStateBase> _traceRestOfString;
    ValueStates const _memberValueStates;
    ValueStates const _itemValueStates;
};

} // namespace Qorva
