// LocalFile: a text file of the machine the collector runs on, read line by line.
#pragma once

#include "Core/IO/File.h"
#include "Core/OS/Linux/ShellFileBase.h"

namespace Qorva {

class LocalFile : public ShellFileBase
{
public:
    LocalFile() = default;
    ~LocalFile() override = default;

    // access(R_OK): any kind of file, directories included.
    bool DoesExistWithReadAccess(const IString& path) override;
    bool DoesExist(const IString& path) override;
    // 0, or -1 (the file layer logs why).
    int Open(const IString& path) override;
    // One line without its line feed (a carriage return before it stays); an empty line is
    // delivered as an empty text; false at the end or when nothing is open.
    bool ReadLine(String& line) override;

private:
    File _file;
};

} // namespace Qorva
