// soapXmlInDocument: the XML reader; parses a text or a buffer chain into an element tree
// (Core/Net/Soap/SoapXmlInElement.h). The parse itself is ParseState (SoapXmlInParseState.cpp).
#pragma once

#include <cstdint>

#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Soap/XmlNamespace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"

namespace Qorva {

class soapXmlInDocument
{
public:
    // The element tree (Core/Net/Soap/SoapXmlInElement.h).
    class xmlAttribute;
    class xmlAttributeIndex;
    class xmlElement;

    // Every syntax error ends the parse with this exception; catchers read _text.
    class soapXmlInException : public Exception
    {
    public:
        explicit soapXmlInException(const IString& text);
        explicit soapXmlInException(const char* text);
        ~soapXmlInException() override;

        const String& GetText() const { return _text; }

        String _text;
        // Where the reader stopped (the index of the offending byte from 0, the input's length at
        // its end), or -1 when no place applies; and what it found there, for a reader of the
        // document's own file (empty when the text says all).
        int32_t _index = -1;
        String _reason;
    };

    class ParseState
    {
    public:
        class UnexpectedEndOfFile : public soapXmlInException
        {
        public:
            // At the index one past the last byte read.
            explicit UnexpectedEndOfFile(int32_t index = -1);
            ~UnexpectedEndOfFile() override;
        };

        // One markup construct or text run.
        class Tag
        {
        public:
            enum Kind : int32_t
            {
                Unknown = 0,
                Start = 2,
                End = 3,
                EmptyElement = 4,
                Declaration = 5,
                Text = 6,
            };

            Tag();
            virtual ~Tag();

            Tag(const Tag&) = delete;
            Tag& operator=(const Tag&) = delete;

            int32_t _kind;
            String _name;
            String _prefix;
            Tag* _parent;
            int32_t _start;
            int32_t _end;
            List<xmlAttribute> _attributes;
            String _value;
            // Made for a start or empty-element tag; owned.
            xmlElement* _element;
            // The next tag kept by the document.
            Tag* _next;
        };

        explicit ParseState(soapXmlInDocument* document);
        virtual ~ParseState();

        ParseState(const ParseState&) = delete;
        ParseState& operator=(const ParseState&) = delete;

        void Parse();

        // Elements may nest this deep; a deeper one ends the parse with a soapXmlInException.
        static const int MaxDepth = 256;

    private:
        bool Next();
        // Without a reason, the offending character is named.
        [[noreturn]] void ThrowParsingError(const char* reason = nullptr);
        [[noreturn]] void ThrowNestingError();
        void BeginNewTag();
        void TagComplete(int nextMode);
        void CompleteElement(Tag* tag);
        void EntityStep(int valueMode);
        void CharacterReferenceStep(int valueMode);
        void AppendCharacter(uint32_t code);
        void ConvertEscapeBuffer();
        void ReadCdataMarker();
        void AppendToken(char c);
        void ClearToken();

        void ReadModeFindNextTag();
        void ReadModeAttributeValue(char quote, int escapeMode);
        void ReadModeParseAttributes();
        void ReadModeParseValue();
        void ReadModeStartTag();
        void ReadModeCommentsOrCdata();
        void ReadModeCdataValue();
        void ReadModeCdataValueEscape();
        void ReadModeAttribute();

        soapXmlInDocument* _document;
        Tag* _current;
        char _escape[8];
        int32_t _escapeLength;
        // A character reference being read ("&#" or "&#x" in _escape): its value and digits so far.
        uint32_t _referenceValue;
        int32_t _referenceDigits;
        char _char;
        int32_t _mode;
        bool _running;
        int32_t _tokenLength;
        int32_t _tokenStart;
        bool _prefixSeen;
        xmlAttribute* _attribute;
        StringCat _token;
    };

    // Text mode: the document owns the text.
    explicit soapXmlInDocument(NeverNullTransfer<FixedString> const& text);
    // Chain mode: bytes are consumed from the chain as they are read; with keepRaw they are
    // also kept, so GetRawXml works.
    soapXmlInDocument(SocketBufferChain& chain, bool keepRaw);
    virtual ~soapXmlInDocument();

    soapXmlInDocument(const soapXmlInDocument&) = delete;
    soapXmlInDocument& operator=(const soapXmlInDocument&) = delete;

    // Throws soapXmlInException (or ParseState::UnexpectedEndOfFile) on a syntax error.
    void Parse();
    // The next character of the input; false (c = 0) once the input is exhausted.
    bool ReadChar(char& c);
    // The namespace in force for the prefix at the current point of the parse.
    CanBeNull<xmlNamespace> FindNamespace(IString const& prefix);
    void AddAnyNamespaceAttributes(NeverNull<xmlElement> const& element, List<xmlAttribute>& attributes);

    xmlElement* GetRoot() const { return _root; }

    // Lenient converters (0 or false for text without a number).
    static int32_t GetInt32(IString const& text);
    static uint32_t GetUInt32(IString const& text);
    static int64_t GetInt64(IString const& text);
    static uint64_t GetUInt64(IString const& text);
    static double GetDouble(IString const& text);
    static bool GetBool(IString const& text);

    xmlElement* _root;
    // The scopes of the open elements, outermost first; null for an element without declarations.
    SimpleList<xmlNamespaceStackScope*> _scopeStack;
    FixedString* _text;
    int32_t _position;
    // The tags that own the elements (start and empty-element tags), in document order, and the
    // tag being read.
    List<ParseState::Tag> _tags;
    SocketBufferChain* _chain;
    bool _keepRaw;
    StringCat _rawText;

private:
    // Bytes of _text that may be read (its capacity minus the terminator).
    int32_t _textLimit;
};

} // namespace Qorva
