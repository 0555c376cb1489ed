/*
 * Carries out one SOAP call from request element to classified outcome, and masks passwords in the
 * texts it logs. Invoke wraps the borrowed request in an envelope, posts it and records the HTTP
 * result, then has ParseResponse turn the reply's bytes into a document and offer its first Body
 * element to the subclass through CheckResponse. The outcome builds up in _state, where a Fault
 * replaces an HTTP error and an HTTP error is kept over a bad response. Kept elements depend on
 * the reply document and the document on the byte chain, so the old document goes before its bytes
 * do.
 */
#include "VmSoap/SoapXmlBaseOperation.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Encoding/Utf8.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"
#include "VmSoap/Ostiv_Body_soap.h"
#include "VmSoap/Ostiv_Envelope_soap.h"

namespace Qorva {

namespace {

constexpr int HttpOk = 200;
// The HTTP layer's status for no connection or a reply it does not accept: nothing to read.
constexpr int HttpNoConnection = 3;
constexpr int HttpMovedPermanently = 301;

// ------------------------------------------------------------------ password masking

struct MarkupTag
{
    // Offsets into the scanned text, nameEnd being one past the name. For "<v:Password>" at 0 they
    // are nameStart 1, nameEnd 11 and end 11.
    size_t nameStart;
    size_t nameEnd;
    // The closing '>'.
    size_t end;
    bool closing;
    bool selfClosing;
};

bool EndsName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// The tag whose '<' is at `at`; false when its '>' never comes.
bool ReadTag(std::string_view text, size_t at, MarkupTag& tag)
{
    size_t p = at + 1;
    tag.closing = p < text.size() && text[p] == '/';
    if (tag.closing)
        ++p;
    tag.nameStart = p;
    while (p < text.size() && !EndsName(text[p]))
        ++p;
    tag.nameEnd = p;
    tag.end = text.find('>', p);
    if (tag.end == std::string_view::npos)
        return false;
    // The character before '>' decides, so "<a/>" and "<a b="1"/>" are both self-closing.
    tag.selfClosing = !tag.closing && text[tag.end - 1] == '/';
    return true;
}

// Comments, CDATA sections and declarations are not elements.
bool IsElementTag(std::string_view text, size_t at)
{
    return at + 1 < text.size() && text[at + 1] != '!' && text[at + 1] != '?';
}

std::string_view LocalName(std::string_view text, MarkupTag const& tag)
{
    std::string_view name = text.substr(tag.nameStart, tag.nameEnd - tag.nameStart);
    // The prefix up to the last colon is dropped: "v:Password" gives "Password".
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerPart)
{
    if (lowerPart.size() > text.size())
        return false;
    for (size_t i = 0; i + lowerPart.size() <= text.size(); ++i)
        if (SameNameIgnoringCase(text.substr(i, lowerPart.size()), lowerPart))
            return true;
    return false;
}

// Password, ServicePassword, suPasword (the configuration's own spelling), sudoPassword, ...
bool IsPasswordName(std::string_view localName)
{
    // A match on part of the name is enough, so "sudoPassword" and "PasswordHash" both count.
    return ContainsIgnoringCase(localName, "password") || ContainsIgnoringCase(localName, "pasword");
}

// The '<' of the end tag that closes the element opened by `open`, counting nested elements
// of the same name; npos when it never closes.
size_t FindClosingTag(std::string_view text, MarkupTag const& open)
{
    std::string_view name = LocalName(text, open);
    // For "<Password>a<Password>b</Password>c</Password>" the depth goes 1, 2, 1, 0 and the last
    // end tag is returned. Stopping at the first one would leave "c" unmasked.
    int depth = 1;
    size_t at = open.end + 1;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        MarkupTag tag;
        if (!IsElementTag(text, at)) {
            ++at;
            continue;
        }
        if (!ReadTag(text, at, tag))
            return std::string_view::npos;
        if (SameNameIgnoringCase(LocalName(text, tag), name)) {
            if (tag.closing) {
                if (--depth == 0)
                    return at;
            } else if (!tag.selfClosing) {
                // A self-closing tag has no end tag to wait for, so it must not deepen the count.
                ++depth;
            }
        }
        at = tag.end + 1;
    }
    return std::string_view::npos;
}

} // namespace

// Copies the text in pieces: `copied` is where the next piece starts, `at` is the scan position.
// In "<p><Password>abc</Password></p>" the password tag ends at 12 and its end tag starts at 16,
// so characters 0 to 12 go out, then "notshown", and copying resumes at 16.
bool soapXmlBaseOperation::MaskPasswords(IString const& source, String& masked)
{
    std::string_view text = string_span(source).std_view();
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t at = 0;
    bool closed = true;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        MarkupTag tag;
        if (!IsElementTag(text, at)) {
            // Only the '<' is skipped, so a password element inside a comment or CDATA section is
            // still found and masked.
            ++at;
            continue;
        }
        if (!ReadTag(text, at, tag))
            break;
        if (tag.closing || tag.selfClosing || !IsPasswordName(LocalName(text, tag))) {
            // Just the tag is passed over, not the whole element, because a password may be nested
            // in it.
            at = tag.end + 1;
            continue;
        }
        size_t closing = FindClosingTag(text, tag);
        out.append(text.substr(copied, tag.end + 1 - copied));
        out.append("notshown");
        if (closing == std::string_view::npos) {
            // Everything after an unclosed password tag may be the password.
            copied = text.size();
            closed = false;
            break;
        }
        copied = closing;
        // Resuming at the end tag passes over elements nested in the password, whose text is
        // already left out of the copy.
        at = closing;
    }
    if (copied < text.size())
        out.append(text.substr(copied));
    masked.Copy(out);
    return closed;
}

// ------------------------------------------------------------------ operation

soapXmlBaseOperation::soapXmlBaseOperation(NeverNull<soapXmlElement> const& request)
    : _request(request), _state(StateSuccess), _statusCode(0), _socketErrorCode(0), _refused(false), _skipResponseCheck(false),
      _traceXml(StaticState::Instance()->_soapTrace)
{
}

soapXmlBaseOperation::~soapXmlBaseOperation()
{
    // The document's elements first, then the bytes it read.
    _responseDocument.DeletePtr();
}

bool soapXmlBaseOperation::IsFault(soapXmlElement const& element)
{
    // Both tests must hold: KeepFault casts without a check of its own and relies on the type test
    // here.
    return element.GetTagName() == Ostiv_Fault_soap::Ostiv_Fault_soapTagName &&
           dynamic_cast<Ostiv_Fault_soap const*>(&element) != nullptr;
}

void soapXmlBaseOperation::KeepFault(soapXmlElement* element)
{
    _fault.Assign(CanBeNullTransfer<Ostiv_Fault_soap>(static_cast<Ostiv_Fault_soap*>(element)));
    // Overwrites StateHttpError too, so a Fault that arrives with status 500 is reported as a
    // Fault.
    _state = StateFault;
}

void soapXmlBaseOperation::Invoke(Shared<Http::Session> const& session)
{
    QORVA_FRAME();
    // A reused operation reports this call only.
    _state = StateSuccess;

    Ostiv_Envelope_soap envelope;
    Ostiv_Body_soap body;
    // False marks the pointer as borrowed. The body lives on this stack frame and the request
    // belongs to the subclass, so the envelope and the body must delete neither.
    envelope.Body.Set(&body, false);
    body.Any.Add(new CanBeNullLease<soapXmlElement>(_request.ptr(), false));

    soapXmlOutDocument doc;
    envelope.ToXml(NeverNull<soapXmlOutDocument>(&doc, __LINE__), CanBeNull<IString>(), envelope.GetTagName(), false);
    IString const& request = doc.GetText();

    if (_traceXml) {
        String masked;
        // With an unclosed password element the request is not logged at all; the post goes ahead
        // regardless.
        if (MaskPasswords(request, masked))
            XTrace::Info(string_span(masked));
    }

    Http::WebResult result;
    // ParseResponse reads the payload chain, so the reply has to arrive in that form.
    result._returnAsChain = true;
    Http::Utf8NetworkBuffer requestBody(request);

    // Written before the post, so a call that fails still leaves its request in the file.
    if (!_dumpPath.empty())
        DumpRequest(request);

    session->Post(result, requestBody, StaticString::EmptyString);

    // Copied out now because result is a local, while callers read these members after Invoke
    // whatever the outcome.
    _statusCode = result._status;
    _socketErrorCode = result._socketErrorCode;
    _connectFailure = result._connectFailure;
    _cause = _statusCode == HttpOk ? String() : HttpFailureCause(result);
    _refused = IsHttpRefusal(result);

    if (_statusCode == HttpOk) {
        if (!ParseResponse(result) && _state == StateSuccess)
            _state = StateBadResponse;
        return;
    }

    // Set before ParseResponse, whose failures then leave it alone: a 500 with an unreadable body
    // stays StateHttpError, and a 500 with a Fault becomes StateFault.
    _state = StateHttpError;
    {
        // The text for the trace is taken while result still has the bytes; ParseResponse claims
        // the chain.
        NeverNullTransferable<Buffer> bytes(result._payloadChain.GetFullBuffer());
        NeverNullTransferable<FixedString> text(Utf8::ToString(NeverNull<Buffer>(bytes)).Release());
        String masked;
        MaskPasswords(*NeverNull<FixedString>(text), masked);
        XTrace::Info("Failed to parse response: Status Code {0,n}: {1,s}",
                     FormatArgs(_statusCode, BodyTextForTrace(masked, result)));
    }
    // A Fault comes with status 500; a redirect's target stays in the session for the caller.
    if (_statusCode == HttpNoConnection || _statusCode == HttpMovedPermanently)
        return;
    if (!ParseResponse(result))
        XTrace::Error("POST response buffer is null due to HTTP error.");
}

// The return value says whether the reply could be used, not whether the call succeeded: a kept
// Fault can come back as true, so callers must read _state.
bool soapXmlBaseOperation::ParseResponse(Http::WebResult& result)
{
    QORVA_FRAME();
    // Leaves StateHttpError in place, so an error page that cannot be parsed does not hide the
    // HTTP failure behind StateBadResponse.
    auto fail = [this] {
        if (_state != StateHttpError)
            _state = StateBadResponse;
        return false;
    };

    if (result._payloadChain.GetTotalDataUnconsumed() <= 0)
        return fail();

    // The old document reads from the chain, so it is deleted before the chain is cleared. The new
    // bytes move into the member because the document, and the elements kept from it, outlive the
    // result that Invoke holds as a local.
    _responseDocument.DeletePtr();
    _responseChain.Clear();
    _responseChain.Claim(result._payloadChain);
    _responseDocument.Assign(CanBeNullTransfer<soapXmlInDocument>(new soapXmlInDocument(_responseChain, _traceXml)));

    Ostiv_Envelope_soap envelope;
    try {
        _responseDocument->Parse();
        soapXmlInDocument::xmlElement* root = _responseDocument->GetRoot();
        if (root == nullptr) {
            XTrace::Error("SOAP XML Parsing error:  No root element!");
            LogReply(LogLevelError, nullptr);
            return fail();
        }
        if (!(root->_name == "Envelope")) {
            LogReply(LogLevelError, "SOAP XML Parsing error:  Unexpected root element: {0,s}");
            return fail();
        }
        envelope.FromXml(NeverNull<soapXmlInDocument::xmlElement>(root, __LINE__));
    } catch (soapXmlInDocument::soapXmlInException const& error) {
        XTrace::Error("SOAP XML Parsing error of Operation response: {0,s}", FormatArgs(error._text));
        LogReply(LogLevelError, nullptr);
        return fail();
    } catch (Exception const& error) {
        // Nothing a peer sends may escape to the caller.
        String message(error.getMessage().std_str());
        XTrace::Error("SOAP XML Parsing error of Operation response: {0,s}", FormatArgs(message));
        LogReply(LogLevelError, nullptr);
        return fail();
    }

    if (envelope.Body.IsNull()) {
        LogReply(LogLevelError, "SOAP XML Parsing error:  No body in response: {0,s}");
        return fail();
    }
    List<CanBeNullLease<soapXmlElement>>& content = envelope.Body->Any;
    CanBeNullLease<soapXmlElement>* first = content.Count() > 0 ? content[0] : nullptr;
    // Only an owned element can be handed over below. An empty Body leaves `first` null and ends
    // up here as false.
    bool const hasElement = first != nullptr && !first->IsNull() && first->IsOwned();

    if (_skipResponseCheck) {
        // The content is not looked at, but a Fault is never taken for an accepted call.
        if (hasElement && IsFault(*first->ptr()))
            KeepFault(first->Release());
        return true;
    }

    if (!hasElement) {
        LogReply(LogLevelError, "SOAP XML Parsing error:  No (any) body in response: {0,s}");
        return fail();
    }
    // Release takes the element out of the envelope, which is destroyed when this method returns.
    // A subclass that keeps a Fault must answer true: false leads to fail(), which would turn
    // StateFault into StateBadResponse.
    if (!CheckResponse(NeverNullTransfer<soapXmlElement>(first->Release()))) {
        LogReply(LogLevelError, "SOAP XML Parsing error:  Response Body does not match our expected type: {0,s}");
        return fail();
    }
    if (_traceXml)
        LogReply(LogLevelInfo, nullptr);
    return true;
}

void soapXmlBaseOperation::LogReply(LogLevel level, char const* format)
{
    String masked;
    if (_responseDocument.ptr() != nullptr)
        MaskPasswords(_responseDocument->_rawText, masked);
    if (format != nullptr) {
        // A given format gets its line even when no reply text was kept; its argument is then
        // empty.
        XTrace::Log(level, format, FormatArgs(masked));
        return;
    }
    // Without the trace switch the reader keeps no text: there is no line to add.
    if (!masked.empty())
        XTrace::Log(level, string_span(masked));
}

void soapXmlBaseOperation::DumpRequest(IString const& text)
{
    // Owner-only: the request may carry what the trace masks. A planted link is not followed.
    int fd = ::open(_dumpPath.GetPtr(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The call does not depend on the dump: Invoke goes on to post without the file.
        XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(_dumpPath, errno));
        return;
    }
    // An existing file keeps its old mode on open.
    (void)::fchmod(fd, 0600);
    char const* bytes = text.GetPtr();
    size_t left = text.IsNull() ? 0 : static_cast<size_t>(text.GetLength());
    while (left > 0) {
        // One write may take fewer bytes than asked: with 5000 left and 4096 taken, the next round
        // starts 4096 further on with 904 left. An interrupted write is repeated from the same
        // place.
        ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}

} // namespace Qorva
