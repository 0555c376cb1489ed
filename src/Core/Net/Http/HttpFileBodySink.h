// Http::FileBodySink: a response body written to a temporary file as it arrives.
#pragma once

#include <cstdint>

#include "Core/IO/File.h"
#include "Core/Net/Http/Http.h"

namespace Qorva {

// Each reply that begins gets a fresh temporary file (the one an earlier attempt left is
// deleted), so the file holds exactly one whole body once the request succeeded; after a
// failure the caller closes it, which deletes it. The file is the caller's: it stays open,
// delete-on-close, for the caller to read or keep.
class Http::FileBodySink : public Http::BodySink
{
public:
    // DiskFull: no space left on the file's file system, or none under the user's quota.
    enum class Failure { None, Create, Write, DiskFull };

    explicit FileBodySink(File& file) : _file(file), _failure(Failure::None), _bytes(0) {}

    bool Begin(List<String> const& headerLines) override;
    bool Write(unsigned char const* bytes, int count) override;
    bool End() override;

    // Why the last reply's body could not be kept, if it could not.
    Failure GetFailure() const { return _failure; }
    int64_t GetBytes() const { return _bytes; }

private:
    File& _file;
    Failure _failure;
    int64_t _bytes;
};

} // namespace Qorva
