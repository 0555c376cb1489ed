#include "Core/OS/Linux/LocalFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

bool LocalFile::DoesExistWithReadAccess(const IString& path)
{
    QORVA_FRAME();
    return !path.IsNull() && access(path.GetPtr(), R_OK) == 0;
}

bool LocalFile::DoesExist(const IString& path)
{
    QORVA_FRAME();
    struct stat info;
    return !path.IsNull() && stat(path.GetPtr(), &info) == 0;
}

int LocalFile::Open(const IString& path)
{
    QORVA_FRAME();
    return _file.OpenFileForReading(path) == 0 ? 0 : -1;
}

bool LocalFile::ReadLine(String& line)
{
    QORVA_FRAME();
    // A file that was never opened is the end of the input, not an error worth a log line.
    if (_file._backEnd == nullptr)
        return false;
    FixedString text(1024);
    if (!_file.ReadLine(text))
        return false;
    int length = text.GetLength();
    if (length > 0 && text.GetPtr()[length - 1] == '\n')
        --length;
    line.Copy(text.GetPtr(), 0, length);
    return true;
}

} // namespace Qorva
