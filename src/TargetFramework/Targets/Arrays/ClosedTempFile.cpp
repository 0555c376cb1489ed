/*
 * Fills a temporary file through the caller's function and keeps just its path and size once it is
 * closed. The earlier file is discarded first, and the new one is recorded only after writing,
 * flushing and closing have all succeeded.
 */
#include "TargetFramework/Targets/Arrays/ClosedTempFile.h"

#include "Core/IO/File.h"

namespace Qorva {

ClosedTempFile::Outcome ClosedTempFile::Write(std::function<bool(File&)> const& write)
{
    Discard();
    File file;
    if (file.CreateTempFile() != 0)
        return Outcome::CreateFailed;
    // Deleted on close until it is known to be whole.
    if (!write(file) || file.Flush() != 0) {
        file.Close();
        return Outcome::WriteFailed;
    }
    int64_t size = file.GetFileSize();
    String path = file.GetName();
    file._deleteOnClose = false;
    if (file.Close() != 0) {
        // Delete-on-close is already off here, so the file must be removed by hand.
        File::Delete(path);
        return Outcome::WriteFailed;
    }
    _path = path;
    _size = size;
    return Outcome::Written;
}

void ClosedTempFile::Discard()
{
    if (!_path.empty())
        File::Delete(_path);
    _path = String();
    _size = 0;
}

} // namespace Qorva
