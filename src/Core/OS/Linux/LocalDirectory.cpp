/*
 * Lists a local directory through one shared Directory member, so Open has to come before
 * GetNextEntry.
 */
#include "Core/OS/Linux/LocalDirectory.h"

#include <unistd.h>

#include "Core/Framework/StackEntry.h"

namespace Qorva {

LocalDirectory::LocalDirectory() : _directory(nullptr, nullptr)
{
}

bool LocalDirectory::DoesExistWithReadAccess(const IString& path)
{
    QORVA_FRAME();
    // A null path yields false without reaching access(), which checks permission for the real
    // user id, not the effective one.
    return !path.IsNull() && access(path.GetPtr(), R_OK) == 0;
}

int LocalDirectory::Open(const IString& path)
{
    QORVA_FRAME();
    return _directory.OpenDirectoryForReading(path.GetPtr(), nullptr);
}

bool LocalDirectory::GetNextEntry(String& name)
{
    QORVA_FRAME();
    return _directory.GetNext(name);
}

} // namespace Qorva
