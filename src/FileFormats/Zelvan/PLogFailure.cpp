#include "FileFormats/Zelvan/PLogFailure.h"

#include <cctype>
#include <cerrno>

#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/VisibleName.h"
#include "Core/Strings/String.h"
#include "FileFormats/Zelvan/PLogDocument.h"

namespace Qorva {

std::string DescribeLogError(int error)
{
    std::string text = DescribeFileError(error);
    if (error == ENOSPC)
        text += "; the disk is full";
    else if (error == EDQUOT)
        text += "; the disk quota is used up";
    return text;
}

void PLogFailure::System(char const* step, IString const& path, int error, std::string const& limit)
{
    PLogDocument::LogSystemError(step, path, error);
    std::lock_guard<std::mutex> hold(_lock);
    if (_error != 0)
        return;
    _step = step;
    _path = path.IsNull() ? std::string() : std::string(path.GetPtr(), static_cast<size_t>(path.GetLength()));
    _error = error;
    _limit = limit;
}

bool PLogFailure::Known() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _error != 0;
}

int PLogFailure::Error() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _error;
}

std::string PLogFailure::Text() const
{
    std::lock_guard<std::mutex> hold(_lock);
    if (_error == 0)
        return std::string();
    std::string step = _step;
    if (!step.empty())
        step[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(step[0])));
    // A hidden temporary name means nothing to the user; its folder does.
    std::string const what = File::IsTempFileName(String(_path.c_str()))
                                 ? "a temporary file in '" + WholePath(FolderOf(_path)) + "'"
                                 : "'" + _path + "'";
    return step + " " + what + " failed: " + DescribeLogError(_error) + (_limit.empty() ? "" : "; " + _limit);
}

std::string PLogFailure::GoneFolder() const
{
    std::lock_guard<std::mutex> hold(_lock);
    if (_error != ENOENT || _path.empty())
        return std::string();
    // A relative name is resolved against the working folder as it was: "." itself may be the
    // folder that is gone, and still answers stat() while the program stands in it.
    std::string const folder = WholePath(FolderOf(_path));
    return File::ExistsAndIsDirectory(String(folder.c_str())) ? std::string() : folder;
}

} // namespace Qorva
