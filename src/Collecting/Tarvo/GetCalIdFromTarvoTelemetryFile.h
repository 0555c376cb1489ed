// GetCalIdFromTarvoTelemetryFile: the array identifier (CAL ID) named in the head of one Tarvo
// telemetry file - text (TTP) or binary (BTP), plain or gzipped - or in a ".dcf.gz" file's name.
#pragma once

#include "Core/Strings/String.h"

namespace Qorva {

class GetCalIdFromTarvoTelemetryFile
{
public:
    // Only the head of a file is read: the identifier sits in its first bytes.
    static constexpr int HeadSize = 128;

    explicit GetCalIdFromTarvoTelemetryFile(IString const& path);

    // Chooses the reading by the path's ending (any letter case); sets found and the identifier.
    void Parse();

    String _path;
    String _calId;
    bool _found;
    unsigned char _buffer[HeadSize];

private:
    bool DecompressGz();
    bool ReadIntoBuffer();
    void ParseTtp();
    void ParseBtp();
    void ExtractCalIdFromDcfGzFilename();

    // Bytes of the buffer the file actually filled.
    int _length;
};

} // namespace Qorva
