// UnbufferedFile: a File back end over a plain descriptor (raw reads and writes).
#pragma once

#include "Core/IO/FileBase.h"

namespace Qorva {

class UnbufferedFile : public FileBase
{
public:
    // Takes ownership of the descriptor.
    explicit UnbufferedFile(int descriptor);
    ~UnbufferedFile() override;

    int Close() override;
    int64_t GetFileSize() override;
    int64_t GetPosition() override;
    void SeekToPosition(int64_t position) override;
    bool IsEndOfFile() override;
    int WriteBinary(void const* data, int count) override;
    int ReadBinary(void* buffer, int size, int& count) override;
    int Descriptor() const override { return _fd; }

private:
    int _fd;
};

} // namespace Qorva
