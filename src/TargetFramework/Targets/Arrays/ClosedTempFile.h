// ClosedTempFile: a temporary file written whole and then closed, kept by its path until this
// object goes. An array target makes one for each of thousands of performance objects: an open
// descriptor for each would end the run at the process's open-file limit.
#pragma once

#include <cstdint>
#include <functional>

#include "Core/Strings/String.h"

namespace Qorva {

class File;

class ClosedTempFile
{
public:
    enum class Outcome { Written, CreateFailed, WriteFailed };

    ClosedTempFile() = default;
    ~ClosedTempFile() { Discard(); }
    ClosedTempFile(ClosedTempFile const&) = delete;
    ClosedTempFile& operator=(ClosedTempFile const&) = delete;

    // Creates a new temporary file, lets `write` fill it, flushes and closes it. Only a file
    // written whole is kept; on failure nothing stays behind. Replaces a file kept before.
    Outcome Write(std::function<bool(File&)> const& write);
    // Deletes the kept file, if any.
    void Discard();
    // The kept file now belongs to whoever took its path: forgotten here, not deleted.
    void HandOver()
    {
        _path = String();
        _size = 0;
    }

    bool IsKept() const { return !_path.empty(); }
    String const& GetPath() const { return _path; }
    int64_t GetSize() const { return _size; }

private:
    String _path;
    int64_t _size = 0;
};

} // namespace Qorva
