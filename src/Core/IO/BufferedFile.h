// BufferedFile: a File back end over a stdio stream (line and byte reading).
#pragma once

#include <cstdio>

#include "Core/IO/FileBase.h"

namespace Qorva {

class BufferedFile : public FileBase
{
public:
    // Takes ownership of the stream.
    explicit BufferedFile(FILE* stream);
    ~BufferedFile() override;

    int Close() override;
    int64_t GetFileSize() override;
    int64_t GetPosition() override;
    void SeekToPosition(int64_t position) override;
    bool IsEndOfFile() override;
    int WriteBinary(void const* data, int count) override;
    int ReadBinary(void* buffer, int size, int& count) override;
    int Flush() override;
    // One line with its line feed (the last one may have none); false at the end with
    // nothing read or after a read error with nothing read.
    bool ReadLine(FixedString& line) override;
    bool GetByte(int& value) override;

private:
    FILE* _stream;
};

} // namespace Qorva
