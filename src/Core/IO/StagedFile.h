// StagedFile: an output file written under a temporary name beside its final name and moved into
// place only once it is complete, so that nobody ever finds a partial file under the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class File;

// Every step answers 0 or the system error (errno) that stopped it; nothing is logged here, the
// caller names the step. The temporary file is removed when the object goes unless it was moved.
class StagedFile
{
public:
    explicit StagedFile(IString const& finalName);
    ~StagedFile();

    StagedFile(StagedFile const&) = delete;
    StagedFile& operator=(StagedFile const&) = delete;

    // A new file ".{name}.{random}" in the final name's folder, created exclusively (a link
    // planted under the temporary name is never followed); `mode` is reduced by the umask.
    int Create(unsigned mode);
    int Write(void const* data, size_t count);
    int Write(IString const& text);
    // Over bytes written before (a header whose values are known only at the end); the position
    // for the next Write stays where it was.
    int WriteAt(int64_t offset, void const* data, size_t count);
    // Everything from the file's current position to its end; a failed read gives EIO.
    int CopyFrom(File& source);
    // Synced and closed: a rename must never put unwritten data in place.
    int Finish();
    // Moves the finished file to the final name. With `replace` false an existing file or
    // folder of that name is left alone and EEXIST comes back.
    int Publish(bool replace);
    // Closes and removes the temporary file now.
    void Discard();

    std::string const& TemporaryName() const { return _temporaryName; }
    String const& FinalName() const { return _finalName; }

private:
    String _finalName;
    std::string _temporaryName;
    int _fd;
    bool _published;
};

} // namespace Qorva
