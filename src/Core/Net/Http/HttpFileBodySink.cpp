/*
 * Keeps an HTTP response body in a temporary file supplied by the caller. Begin closes whatever
 * the file held and opens a new temporary file, Write appends to it and counts the bytes, and End
 * flushes it. A step that fails logs the cause, records it in _failure and returns false.
 */
#include "Core/Net/Http/HttpFileBodySink.h"

#include <cerrno>
#include <cstring>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

bool Http::FileBodySink::Begin(List<String> const& headerLines)
{
    (void)headerLines;
    _bytes = 0;
    _failure = Failure::None;
    _file.Close();
    if (_file.CreateTempFile() != 0) {
        XTrace::Error("Failed to create a temporary file for the HTTP response body.");
        _failure = Failure::Create;
        return false;
    }
    return true;
}

bool Http::FileBodySink::Write(unsigned char const* bytes, int count)
{
    if (_file.Write(bytes, count) != 0) {
        // errno is copied first because building the message makes further calls that may
        // overwrite it; ENOSPC and EDQUOT then become DiskFull.
        int const error = errno;
        XTrace::Error("Writing the HTTP response body to {0,s} failed after {1,n64} bytes: {2,s}.",
                      FormatArgs(_file.GetName(), static_cast<long long>(_bytes), String(std::strerror(error))));
        _failure = error == ENOSPC || error == EDQUOT ? Failure::DiskFull : Failure::Write;
        return false;
    }
    _bytes += count;
    return true;
}

bool Http::FileBodySink::End()
{
    if (_file.Flush() != 0) {
        int const error = errno;
        XTrace::Error("Writing the HTTP response body to {0,s} failed: {1,s}.",
                      FormatArgs(_file.GetName(), String(std::strerror(error))));
        _failure = error == ENOSPC || error == EDQUOT ? Failure::DiskFull : Failure::Write;
        return false;
    }
    return true;
}

} // namespace Qorva
