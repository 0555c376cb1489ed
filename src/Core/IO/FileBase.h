// FileBase: the abstract back end of a File (open 0, error -1, closed -2).
#pragma once

#include <cstdint>

#include "Core/Strings/String.h"

namespace Qorva {

class FixedString;

class FileBase
{
public:
    enum State { StateOpen = 0, StateError = -1, StateClosed = -2 };

    FileBase();
    virtual ~FileBase();

    FileBase(FileBase const&) = delete;
    FileBase& operator=(FileBase const&) = delete;

    virtual int Close() = 0;
    virtual int64_t GetFileSize() = 0;
    virtual int64_t GetPosition() = 0;
    virtual void SeekToPosition(int64_t position) = 0;
    virtual bool IsEndOfFile() = 0;
    virtual int WriteBinary(void const* data, int count) = 0;
    virtual int ReadBinary(void* buffer, int size, int& count) = 0;
    virtual int Flush();
    virtual bool ReadLine(FixedString& line);
    virtual bool GetByte(int& value);
    // The open descriptor under the back end, or -1 when it has none.
    virtual int Descriptor() const;

    int _state;
    String _name;
};

} // namespace Qorva
