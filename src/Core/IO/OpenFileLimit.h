// OpenFileLimit: how many descriptors this process may still open, and the words for a file
// that could not be opened, which name the limit when the limit was the cause.
#pragma once

#include <cstdint>
#include <string>

namespace Qorva {

// The soft RLIMIT_NOFILE; -1 when there is none or it cannot be read.
int64_t OpenFileLimit();
// The descriptors this process holds now (the entries of /proc/self/fd); -1 when they cannot
// be counted.
int OpenDescriptorCount();
// The descriptors left under the limit: limit - open, or -1 when either is unknown.
int64_t OpenFilesLeft();

// A shortage of descriptors: the process's own (EMFILE) or the system's (ENFILE).
bool IsDescriptorShortage(int error);
// Records a failed open, creation or socket: a shortage of descriptors (EMFILE, ENFILE) is
// counted, so that a run that ends badly can name the open-file limit as its cause whatever
// code met it (a temporary file, a socket, a pipe). Keeps errno.
void NoteFileError(int error);
// How many shortages of descriptors were met in this process.
int DescriptorShortages();
// The lowest open-file limit in force at a shortage noted since the last call, and no longer
// remembered then; -1 when none was noted (or the limit could not be read). The limit may be
// raised again before anyone reads it: this is the one that cost what was lost.
int64_t TakeLowestLimitAtShortages();
// The open-file limit in words for a console message: the number, or "unlimited".
std::string OpenFileLimitText();

// The cause of a failed open, read or write: the system's text for the error, and for a
// shortage of descriptors (EMFILE, ENFILE) the process's open-file limit as well.
std::string DescribeFileError(int error);

} // namespace Qorva
