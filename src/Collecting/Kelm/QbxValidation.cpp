/*
 * Decides from the start of a gzipped file whether it looks like a usable QBX file. Only the first
 * 28 inflated bytes are needed, from which two big-endian numbers are read and compared with fixed
 * limits. Each refusal logs its reason and returns false, and nothing after the header is checked.
 */
#include "Collecting/Kelm/QbxValidation.h"

#include "Core/Buffers/Buffer.h"
#include "Core/Compression/Gzip.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

constexpr int VersionOffset = 0;
// The four bytes read here end at 24 + 4 = 28, exactly HeaderSize; a field placed further on needs
// a larger header.
constexpr int FooterSizeOffset = 24;
constexpr int LowestVersion = 32;
constexpr int HighestVersion = 41;
constexpr int SmallestFooterSize = 152;

} // namespace

QbxValidation::QbxValidation(IString const& path) : _path(path)
{
}

// Each byte is widened to unsigned before shifting, so a high first byte is not shifted into the
// sign bit of an int. Bytes 0, 0, 0, 32 give 32.
int32_t QbxValidation::ReadBEInt32(unsigned char const* buffer, int offset)
{
    unsigned char const* p = buffer + offset;
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

bool QbxValidation::IsValid()
{
    XTrace::Info("Validating QBX file {0,s} ...", FormatArgs(_path));
    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open QBX file {0,s}", FormatArgs(_path));
        return false;
    }
    Buffer header(HeaderSize);
    int count = 0;
    // A short header reads as zeros beyond its end and fails the checks below.
    if (!Gzip::DecompressBeginning(&file, &header, count)) {
        XTrace::Error("Failed to decompress header of QBX file {0,s}", FormatArgs(_path));
        return false;
    }
    int32_t version = ReadBEInt32(header._data, VersionOffset);
    if (version < LowestVersion || version > HighestVersion) {
        XTrace::Error("Invalid QBX version: {0,n}", FormatArgs(version));
        return false;
    }
    int32_t footerSize = ReadBEInt32(header._data, FooterSizeOffset);
    // The value is signed, so a size with its top bit set reads as negative and is refused here as
    // well.
    if (footerSize < SmallestFooterSize) {
        XTrace::Error("Invalid footer size: {0,n}", FormatArgs(footerSize));
        return false;
    }
    return true;
}

} // namespace Qorva
