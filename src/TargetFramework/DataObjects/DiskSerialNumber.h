// DiskSerialNumber: the serial number of a disk, the key for recognising one LUN on several
// paths or machines; LinuxDiskSerialNumber holds the serial text a Linux host reports.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class DiskSerialNumber
{
public:
    DiskSerialNumber() = default;
    virtual ~DiskSerialNumber() = default;

    virtual void Validate();
    // The key text; the base has none (the shared empty text).
    virtual IString const& GetKey() const;
    virtual NeverNullTransfer<DiskSerialNumber> Clone() const;

    // False once the number is known not to name one physical disk.
    bool _valid = false;
};

class LinuxDiskSerialNumber : public DiskSerialNumber
{
public:
    explicit LinuxDiskSerialNumber(IString const& key);

    IString const& GetKey() const override { return _key; }
    NeverNullTransfer<DiskSerialNumber> Clone() const override;

    String _key;
};

} // namespace Qorva
