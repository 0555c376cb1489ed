// LocalDirectory: a directory of the machine the collector runs on, listed entry by entry.
#pragma once

#include "Core/IO/Directory.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"

namespace Qorva {

class LocalDirectory : public ShellDirectoryBase
{
public:
    LocalDirectory();
    ~LocalDirectory() override = default;

    // access(R_OK); it does not check that the path is a directory.
    bool DoesExistWithReadAccess(const IString& path) override;
    // 0, or -1 without a message.
    int Open(const IString& path) override;
    bool GetNextEntry(String& name) override;

private:
    Directory _directory;
};

} // namespace Qorva
