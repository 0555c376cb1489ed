// ShellFileBase: reads a text file of a host line by line, on this machine or over the remote shell.
#pragma once

namespace Qorva {

class IString;
class String;

class ShellFileBase
{
public:
    virtual ~ShellFileBase() = default;

    virtual bool DoesExistWithReadAccess(const IString& path) = 0;
    virtual bool DoesExist(const IString& path) = 0;
    // 0, or -1 when the file cannot be opened.
    virtual int Open(const IString& path) = 0;
    // The next line without its line feed; false at the end.
    virtual bool ReadLine(String& line) = 0;
    // False once the remote connection failed, so callers can tell it from a missing file.
    virtual bool IsRemoteShellOk() { return true; }
};

} // namespace Qorva
