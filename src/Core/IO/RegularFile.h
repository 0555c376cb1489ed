// RegularFile: every file the program reads is opened here, and only a regular file is kept. A
// FIFO waits in open() for a writer, a terminal or a socket waits in read() for data: one put
// among the files a user names would hold the program for ever. The open itself never waits
// (O_NONBLOCK), then the descriptor's own fstat decides, so a file swapped for a FIFO between
// a check and the open is refused as well.
#pragma once

#include <string>
#include <sys/types.h>

namespace Qorva {

// The kind of a file that is not a regular file, in words ("a FIFO", "a socket", "a character
// device", ...); empty for a regular file.
std::string NonRegularKind(mode_t mode);

// The kind of what `path` names now (links followed) when it is there and is not a regular
// file; empty for a regular file and for a path that cannot be looked at (its open tells why).
// For listings, which leave such files out without opening them: a device's open may act.
std::string NonRegularKindAt(char const* path);

// For listings: true, with an Info line naming the path and its kind (also given in `kind` when
// asked for), when `path` is there and is not a regular file, which the listing then leaves out
// as it leaves out others it will not store.
bool LeaveOutIfNotRegular(char const* path, std::string* kind = nullptr);

// A descriptor of `path` for reading (close-on-exec, reads that wait as usual), or -1 with
// `cause` saying why: the system's words for the error (the open-file limit named for a
// shortage of descriptors), or "it is a FIFO, not a regular file". errno is kept from the
// failed open, or EINVAL for a file of another kind.
int OpenRegularFileForReading(char const* path, std::string& cause);

} // namespace Qorva
