// Exception and its subclasses, sharing one immutable detail record (type, message, throw-site frames, inner).
#pragma once

#include <exception>
#include <new>
#include <string>

#include "Core/Framework/Checks.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// Never changed after construction; shared by every copy of the exception that made it.
struct _exception_detail_st
{
    _exception_detail_st(string_span type, string_span message, Shared<_exception_detail_st> inner);
    virtual ~_exception_detail_st();

    // Type line, then the throw-site frame (with `chain`, its parents down to `stop`), then,
    // with `inner`, "Inner Exception: " and the inner record one level deeper, its frames
    // stopping at this record's throw site.
    string str(unsigned indent, bool chain, bool inner, stack_entry const& stop) const;

    stack_entry frame;
    string type;
    string message;
    Shared<_exception_detail_st> inner;
};

// Names the type text in the constructors that take one, e.g. Exception(exception_type{"X"}, "msg").
struct exception_type
{
    explicit constexpr exception_type(const char* text) : text(text) {}
    const char* text;
};

class Exception
{
public:
    // An exception without detail: "No Exception" / "*No Error*" / "*No Exception*".
    Exception() noexcept = default;
    explicit Exception(Shared<_exception_detail_st> const& detail) noexcept;
    // "Out of Memory" with what().
    explicit Exception(std::bad_alloc const& error);
    // "Unexpected Exception" with what().
    explicit Exception(std::exception const& error);
    // "Unhandled Exception"; a null message logs nothing.
    explicit Exception(string_span const& message);
    Exception(string_span const& message, Exception const& inner);
    // The message is format.format(args) (new formatter).
    Exception(string_span const& format, format_arguments const& args);
    Exception(string_span const& format, format_arguments const& args, Exception const& inner);
    Exception(exception_type type, string_span const& message);
    Exception(exception_type type, string_span const& message, Exception const& inner);
    Exception(exception_type type, string_span const& format, format_arguments const& args);
    Exception(exception_type type, string_span const& format, format_arguments const& args,
              Exception const& inner);

    Exception(Exception const&) noexcept = default;
    Exception& operator=(Exception const&) noexcept = default;
    virtual ~Exception();

    virtual string getMessage() const;
    string getExceptionType() const;
    // The copied throw-site frame, or the calling thread's current frame without detail.
    stack_entry const& getStack() const;
    Exception innerException() const;
    bool hasInnerException() const;
    bool isValid() const { return _detail.valid(); }
    explicit operator bool() const { return isValid(); }

    // The full text: type line, frames (with `chain`, down to `stop`), inner exceptions (with `inner`).
    string Details(bool inner, bool chain, stack_entry const& stop) const;
    Shared<_exception_detail_st> const& detail() const { return _detail; }

private:
    void Make(string_span type, string_span message, Exception const* inner, const char* logFormat);

    Shared<_exception_detail_st> _detail;
};

class NullPtrException : public Exception
{
public:
    explicit NullPtrException(string_span const& message);
};

class FailedValidationException : public Exception
{
public:
    explicit FailedValidationException(string_span const& message);
    FailedValidationException(string_span const& format, format_arguments const& args);
};

class RuntimeException : public Exception
{
public:
    explicit RuntimeException(string_span const& message);
    RuntimeException(string_span const& format, format_arguments const& args);
    RuntimeException(string_span const& format, format_arguments const& args, Exception const& inner);
};

class InvalidDataException : public Exception
{
public:
    InvalidDataException(string_span const& format, format_arguments const& args);
};

class IndexOutOfRangeException : public Exception
{
public:
    explicit IndexOutOfRangeException(string_span const& message);
};

class OwnershipAlreadyExchangedException : public Exception
{
public:
    explicit OwnershipAlreadyExchangedException(string_span const& message);
};

class OperationAbortedException : public Exception
{
public:
    explicit OperationAbortedException(string_span const& message);
};

class OperationCancelledException : public Exception
{
public:
    explicit OperationCancelledException(string_span const& message);
};

class NotImplementedException : public Exception
{
public:
    explicit NotImplementedException(string_span const& message);
};

// "Unhandled Exception" with a null message, so nothing is logged.
class HashAlreadyFinalizedException : public Exception
{
public:
    HashAlreadyFinalizedException();
};

// Only inside a catch block: the exception in flight as one line of text ("type: message", or
// what() of a standard one), for the Error line of a failure caught on a helper thread and
// reported as the failure of the work it was helping with.
std::string CaughtExceptionText();

} // namespace Qorva
