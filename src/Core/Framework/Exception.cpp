/*
 * Builds exceptions whose content lives in one shared detail record. The constructors that take an
 * error, a text or a format go through Make, which creates the record with the current stack
 * frame, links the inner exception's record and may log the result. The getters read the record
 * back and use fixed texts or the current frame when there is none. The subclasses, apart from
 * HashAlreadyFinalizedException, only fix the type text, so a handler can choose by class and a
 * log reader by text.
 */
#include "Core/Framework/Exception.h"

#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

namespace {

const char* const InfoThrowing = "Throwing {0,s}";
const char* const InfoThrowingTyped = "Throwing Exception {0,s}";

} // namespace

// The frame is a copy, because the one it is taken from goes away as the stack unwinds.
_exception_detail_st::_exception_detail_st(string_span type, string_span message, Shared<_exception_detail_st> inner)
    : frame(stack_entry::current_context()), type(type), message(message), inner(std::move(inner))
{
}

_exception_detail_st::~_exception_detail_st() = default;

// Each indent level is two spaces, and frames are given one level more than their type line. With
// two nested inner exceptions, the type lines stand at 0, 2 and 4 spaces.
string _exception_detail_st::str(unsigned indent, bool chain, bool withInner, stack_entry const& stop) const
{
    string pad(indent * 2, ' ');
    string out(string_span(""));
    out += pad;
    out += type;
    out += ": '";
    out += message;
    out += "' at \r\n";
    out += frame.to_string(chain, indent + 1, stop);
    _exception_detail_st const* innerRecord = inner.ptr();
    if (withInner && innerRecord != nullptr) {
        out += pad;
        out += "Inner Exception: \r\n";
        // Passing true carries the walk on through the whole chain; it ends at the record that has
        // no inner one.
        out += innerRecord->str(indent + 1, chain, true, frame);
    }
    return out;
}

Exception::Exception(Shared<_exception_detail_st> const& detail) noexcept : _detail(detail) {}

// The overload is chosen by static type: a bad_alloc caught as std::exception const& goes to the
// constructor below and is reported as "Unexpected Exception".
Exception::Exception(std::bad_alloc const& error)
{
    Make("Out of Memory", error.what(), nullptr, "From std::bad_alloc: {0,s}");
}

Exception::Exception(std::exception const& error)
{
    Make("Unexpected Exception", error.what(), nullptr, "Throwing std::exception: {0,s}");
}

Exception::Exception(string_span const& message)
{
    Make("Unhandled Exception", message, nullptr, message.is_null() ? nullptr : InfoThrowing);
}

// Unlike the constructor without an inner exception, this one asks for a log line even when the
// message is null.
Exception::Exception(string_span const& message, Exception const& inner)
{
    Make("Unhandled Exception", message, &inner, InfoThrowing);
}

Exception::Exception(string_span const& format, format_arguments const& args)
{
    // The arguments are put into the text here, so the record holds the finished message and keeps
    // no reference to them.
    Make("Unhandled Exception", format.format(args), nullptr, InfoThrowing);
}

Exception::Exception(string_span const& format, format_arguments const& args, Exception const& inner)
{
    Make("Unhandled Exception", format.format(args), &inner, InfoThrowing);
}

Exception::Exception(exception_type type, string_span const& message)
{
    Make(type.text, message, nullptr, InfoThrowingTyped);
}

Exception::Exception(exception_type type, string_span const& message, Exception const& inner)
{
    Make(type.text, message, &inner, InfoThrowingTyped);
}

Exception::Exception(exception_type type, string_span const& format, format_arguments const& args)
{
    Make(type.text, format.format(args), nullptr, InfoThrowingTyped);
}

Exception::Exception(exception_type type, string_span const& format, format_arguments const& args,
                     Exception const& inner)
{
    Make(type.text, format.format(args), &inner, InfoThrowingTyped);
}

Exception::~Exception() = default;

// Logging belongs to construction, not to the throw: an exception that is built and never thrown
// is logged too, while copying one or wrapping an existing record logs nothing.
void Exception::Make(string_span type, string_span message, Exception const* inner, const char* logFormat)
{
    Shared<_exception_detail_st> innerDetail;
    // An inner exception without detail counts as none, so hasInnerException stays false for it. A
    // valid one has its record shared, not copied.
    if (inner != nullptr && inner->isValid())
        innerDetail = inner->_detail;
    _detail = Shared<_exception_detail_st>(new _exception_detail_st(type, message, innerDetail));
    // Without the shared state the exception is still complete, just not logged. The line holds
    // the throw-site frame without its parents, plus the inner exceptions. The rendered record is
    // passed as an argument, not as the format, so braces in a message are not taken for
    // placeholders.
    if (logFormat != nullptr && StaticState::Initialized())
        XTrace::Info(logFormat, format_arguments(_detail->str(0, false, true, stack_entry::root())));
}

string Exception::getMessage() const
{
    _exception_detail_st const* detail = _detail.ptr();
    return detail != nullptr ? detail->message : string(string_span("*No Error*"));
}

string Exception::getExceptionType() const
{
    _exception_detail_st const* detail = _detail.ptr();
    return detail != nullptr ? detail->type : string(string_span("No Exception"));
}

// With detail, the reference points into the shared record and is good only while some copy of the
// exception holds that record.
stack_entry const& Exception::getStack() const
{
    _exception_detail_st const* detail = _detail.ptr();
    return detail != nullptr ? detail->frame : stack_entry::current_context();
}

// The result is a plain Exception around the same inner record: the subclass is lost, and only the
// type text still tells the kind. A caller can walk the chain until the result is no longer valid.
Exception Exception::innerException() const
{
    _exception_detail_st const* detail = _detail.ptr();
    if (detail == nullptr || !detail->inner.valid())
        return Exception();
    return Exception(detail->inner);
}

bool Exception::hasInnerException() const
{
    _exception_detail_st const* detail = _detail.ptr();
    return detail != nullptr && detail->inner.valid();
}

string Exception::Details(bool inner, bool chain, stack_entry const& stop) const
{
    _exception_detail_st const* detail = _detail.ptr();
    if (detail == nullptr)
        return string(string_span("*No Exception*"));
    // str takes chain before inner, the reverse of this method's order; both are bool, so the
    // compiler would accept a swap.
    return detail->str(0, chain, inner, stop);
}

NullPtrException::NullPtrException(string_span const& message) : Exception(exception_type("Null Ptr"), message) {}

FailedValidationException::FailedValidationException(string_span const& message)
    : Exception(exception_type("Failed Validation"), message)
{
}
FailedValidationException::FailedValidationException(string_span const& format, format_arguments const& args)
    : Exception(exception_type("Failed Validation"), format, args)
{
}

RuntimeException::RuntimeException(string_span const& message) : Exception(exception_type("Runtime Error"), message) {}
RuntimeException::RuntimeException(string_span const& format, format_arguments const& args)
    : Exception(exception_type("Runtime Error"), format, args)
{
}

RuntimeException::RuntimeException(string_span const& format, format_arguments const& args, Exception const& inner)
    : Exception(exception_type("Runtime Error"), format, args, inner)
{
}

InvalidDataException::InvalidDataException(string_span const& format, format_arguments const& args)
    : Exception(exception_type("Invalid Data"), format, args)
{
}

IndexOutOfRangeException::IndexOutOfRangeException(string_span const& message)
    : Exception(exception_type("Out Of Range"), message)
{
}

OwnershipAlreadyExchangedException::OwnershipAlreadyExchangedException(string_span const& message)
    : Exception(exception_type("Ownership Already Exchanged"), message)
{
}

OperationAbortedException::OperationAbortedException(string_span const& message)
    : Exception(exception_type("Operation Aborted"), message)
{
}

OperationCancelledException::OperationCancelledException(string_span const& message)
    : Exception(exception_type("Operation Cancelled"), message)
{
}

NotImplementedException::NotImplementedException(string_span const& message)
    : Exception(exception_type("Not Implemented"), message)
{
}

// The type text is the general "Unhandled Exception", so only the class identifies this one.
HashAlreadyFinalizedException::HashAlreadyFinalizedException() : Exception(string_span()) {}

std::string CaughtExceptionText()
{
    // The bare throw raises the exception in flight again to find its type; with none in flight it
    // ends in std::terminate. Exception does not derive from std::exception, so each needs its own
    // handler. A RuntimeException with the message "x" gives "Runtime Error: x".
    try {
        throw;
    } catch (Exception const& error) {
        return error.getExceptionType().std_str() + ": " + error.getMessage().std_str();
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace Qorva
