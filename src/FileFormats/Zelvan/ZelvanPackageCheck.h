// ZelvanPackageCheck: reading a written package file's header back before it is reported as
// written.
#pragma once

namespace Qorva {

class IString;

class ZelvanPackageCheck
{
public:
    // Opens the file and reads its first three lines; true when the second holds the HMAC text.
    // Every outcome is logged; a file that cannot be opened or is shorter than three lines is
    // false.
    static bool SecondLineHoldsHmac(IString const& fileName, IString const& hmacText);
};

} // namespace Qorva
