// ValidateBrondiDb: the checks of a Tarvo array's configuration database (brondi_db.bin) - its
// header and Gantrell version, and whether an array identifier occurs anywhere in it.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Strings/String.h"

namespace Qorva {

class ValidateBrondiDb
{
public:
    static constexpr int HeaderSize = 512;
    static constexpr int VersionOffset = 288;

    explicit ValidateBrondiDb(IString const& path);

    // Reads the header on the first call; true for version 7.6 and later.
    bool IsVersionSupported();
    // build = bits 0-15, major = bits 24-31 as a signed byte, minor = bits 16-23.
    static void ExtractVersionFields(uint32_t word, int32_t& build, int32_t& major, int32_t& minor);
    // The identifier without its leading zeros, as bytes anywhere in the file (an empty one is
    // found at once). Reads the file in pieces: memory stays flat whatever its size.
    bool DoesFileContainCalId(IString const& identifier);
    // Every distinct twelve-digit identifier that follows the Tarvo 3 marker, in file order.
    void GetTarvo3CalIdList(List<String>& list);

    String _path;
    int32_t _major;
    int32_t _minor;
    int32_t _build;
    bool _supported;

private:
    void InternalExtractVersion();

    bool _versionRead;
};

} // namespace Qorva
