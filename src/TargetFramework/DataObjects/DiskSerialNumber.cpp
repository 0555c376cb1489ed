/*
 * Gives the base serial number an empty key and no validation, while the Linux form carries the
 * host's text and counts as valid from construction.
 */
#include "TargetFramework/DataObjects/DiskSerialNumber.h"

#include "Core/Strings/StaticString.h"

namespace Qorva {

void DiskSerialNumber::Validate() {}

IString const& DiskSerialNumber::GetKey() const
{
    // Static, because the caller gets a reference that must outlive the call.
    static StaticString const empty("");
    return empty;
}

NeverNullTransfer<DiskSerialNumber> DiskSerialNumber::Clone() const
{
    auto* copy = new DiskSerialNumber();
    copy->_valid = _valid;
    return NeverNullTransfer<DiskSerialNumber>(copy);
}

LinuxDiskSerialNumber::LinuxDiskSerialNumber(IString const& key) : _key(key)
{
    _valid = true;
}

NeverNullTransfer<DiskSerialNumber> LinuxDiskSerialNumber::Clone() const
{
    return NeverNullTransfer<DiskSerialNumber>(new LinuxDiskSerialNumber(_key));
}

} // namespace Qorva
