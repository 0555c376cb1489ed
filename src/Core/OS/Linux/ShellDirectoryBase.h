// ShellDirectoryBase: lists a directory of a host, on this machine or over the remote shell.
#pragma once

namespace Qorva {

class IString;
class String;

class ShellDirectoryBase
{
public:
    virtual ~ShellDirectoryBase() = default;

    virtual bool DoesExistWithReadAccess(const IString& path) = 0;
    // 0, or -1 when the directory cannot be opened.
    virtual int Open(const IString& path) = 0;
    // The next entry other than '.' and '..'; false at the end.
    virtual bool GetNextEntry(String& name) = 0;
    virtual bool IsRemoteShellOk() { return true; }
};

} // namespace Qorva
