// PLogFailure: the first system error that kept a session's log from being made, kept with its
// step and file so that the session can tell its user the true cause, not only the trace.
#pragma once

#include <mutex>
#include <string>

#include "Core/Strings/IString.h"

namespace Qorva {

class PLogFailure
{
public:
    // Logs the Error line "{step} '{path}' failed with error {n} ({text})." and keeps the step,
    // the path and the error when none was kept before. Any thread (the build's pipe writes on
    // its own). `limit`, when given, is the limit that made the error final and ends the text.
    void System(char const* step, IString const& path, int error, std::string const& limit = std::string());

    bool Known() const;
    int Error() const;
    // In words for the console: the step, the file (a temporary file by its folder) and the
    // system's words for the error, with the open-file limit when descriptors ran out and "the
    // disk is full" when there was no space left. Empty when nothing was kept.
    std::string Text() const;
    // The folder the failed file was to be in, by its whole path, when it no longer exists
    // (removed during the session); else empty.
    std::string GoneFolder() const;

private:
    mutable std::mutex _lock;
    std::string _step;
    std::string _path;
    std::string _limit;
    int _error = 0;
};

// The system's words for the error: its text and number, the open-file limit for a shortage of
// descriptors, "the disk is full" for no space left.
std::string DescribeLogError(int error);

} // namespace Qorva
