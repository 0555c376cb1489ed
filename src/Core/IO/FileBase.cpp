/*
 * Defaults for the optional operations: flushing reports 0, line and byte reads report false, and
 * no descriptor exists.
 */
#include "Core/IO/FileBase.h"

namespace Qorva {

FileBase::FileBase() : _state(StateOpen) {}

FileBase::~FileBase() = default;

int FileBase::Flush()
{
    return 0;
}

bool FileBase::ReadLine(FixedString&)
{
    return false;
}

bool FileBase::GetByte(int&)
{
    return false;
}

int FileBase::Descriptor() const
{
    return -1;
}

} // namespace Qorva
