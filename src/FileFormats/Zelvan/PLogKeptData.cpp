#include "FileFormats/Zelvan/PLogKeptData.h"

#include <cerrno>
#include <sys/stat.h>

#include "Core/IO/File.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/IO/VisibleName.h"
#include "Core/Strings/String.h"
#include "FileFormats/Zelvan/PLogFailure.h"

namespace Qorva {

namespace {

bool Exists(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The file's name went with its folder, but the program still holds it open: its bytes are
// written out beside the log, else in the system's temporary folder.
PLogKeptFile WriteOut(File const& file, std::string const& logName, std::string const& visible)
{
    PLogKeptFile kept;
    int const descriptor = file.Descriptor();
    if (descriptor < 0) {
        kept.problem = "it is gone with its folder";
        return kept;
    }
    kept.path = CopyUnderFreeName(descriptor, WholePath(FolderOf(logName)), visible);
    if (!kept.path.empty())
        return kept;
    kept.problem = "not beside the log: " + DescribeLogError(errno);
    kept.path = CopyUnderFreeName(descriptor, SystemTemporaryFolder(), visible);
    if (kept.path.empty())
        kept.problem = "it could not be written out: " + DescribeLogError(errno);
    return kept;
}

} // namespace

PLogKeptFile KeepSessionFile(File& file, bool made, std::string const& logName, char const* ending)
{
    PLogKeptFile kept;
    String const name(file.GetName());
    if (!made || name.IsNull()) {
        file.Close();
        kept.problem = "it was never made";
        return kept;
    }
    std::string const hidden(name.GetPtr(), static_cast<size_t>(name.GetLength()));
    std::string const visible = LastComponent(logName) + ending;
    if (!Exists(hidden)) {
        kept = WriteOut(file, logName, visible);
        file.Close();
        RunTempFiles::Remove(name);
        return kept;
    }
    file.Close();
    // Named by its whole path: the user may read the message anywhere.
    std::string path = LinkUnderFreeName(hidden, WholePath(FolderOf(logName)), visible);
    if (path.empty()) {
        // The log's folder may be gone, read-only, full or on another file system: the file's
        // own folder holds it already.
        kept.problem = "not beside the log: " + DescribeLogError(errno);
        path = LinkUnderFreeName(hidden, FolderOf(hidden), visible);
    }
    if (!path.empty() && Exists(path)) {
        File::Delete(name);
        kept.path = path;
        return kept;
    }
    // No visible name could be made: the file stays under its own, and the end of the program
    // leaves it there.
    kept.problem = "it has no visible name: " + DescribeLogError(errno);
    RunTempFiles::Remove(name);
    if (Exists(hidden))
        kept.path = hidden;
    else
        kept.problem = "it is gone: " + DescribeLogError(errno);
    return kept;
}

} // namespace Qorva
