/*
 * Finds an array identifier either in the first 128 bytes of a telemetry file or in the file's
 * name. Parse picks a route by the path's ending: a loader fills _buffer and _length, from a gzip
 * stream or directly, and a text or binary parser then searches those bytes. The parser runs only
 * when its loader succeeded. The ".dcf.gz" route uses the name alone and never opens the file.
 * Callers should read _calId only when _found is true, since a failed Parse does not clear it.
 */
#include "Collecting/Tarvo/GetCalIdFromTarvoTelemetryFile.h"

#include <cstring>
#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Compression/Gzip.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Encoding/Convert.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/Path.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

// The trailing space belongs to the tag, so the identifier is looked for after it.
char const TtpTag[] = "<Calbrinox: ";

// The character count 9 (32-bit little-endian), then "Calbrinox" in UTF-16LE.
unsigned char const BtpPattern[] = {9, 0, 0, 0, 'C', 0, 'a', 0, 'l', 0, 'b', 0, 'r', 0,
                                    'i', 0, 'n', 0, 'o', 0, 'x', 0};
constexpr int BtpCountSize = 4;

bool EndsWith(String const& text, char const* ending)
{
    return text.EndsWith(String(ending));
}

} // namespace

GetCalIdFromTarvoTelemetryFile::GetCalIdFromTarvoTelemetryFile(IString const& path)
    : _path(path), _found(false), _buffer(), _length(0)
{
}

void GetCalIdFromTarvoTelemetryFile::Parse()
{
    XTrace::Info("Validating TARVO telemetry file \"{0,s}\"", FormatArgs(_path));
    _found = false;
    // Only this copy is upper-cased; the files are opened with _path as given, which matters where
    // file names are case-sensitive.
    String upper;
    upper.CopyToUpper(_path);
    if (EndsWith(upper, ".TTP.GZ")) {
        if (DecompressGz())
            ParseTtp();
    } else if (EndsWith(upper, ".BTP.GZ")) {
        if (DecompressGz())
            ParseBtp();
    } else if (EndsWith(upper, ".TTP")) {
        if (ReadIntoBuffer())
            ParseTtp();
    } else if (EndsWith(upper, ".BTP")) {
        if (ReadIntoBuffer())
            ParseBtp();
    } else if (EndsWith(upper, ".DCF.GZ")) {
        ExtractCalIdFromDcfGzFilename();
    } else {
        XTrace::Error("{0,s} is not a valid TARVO telemetry filename", FormatArgs(_path));
    }
}

bool GetCalIdFromTarvoTelemetryFile::DecompressGz()
{
    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open file {0,s}", FormatArgs(_path));
        return false;
    }
    Buffer head(HeadSize);
    int count = 0;
    if (!Gzip::DecompressBeginning(&file, &head, count)) {
        XTrace::Error("GZIP decompression of file \"{0,s}\" failed.", FormatArgs(_path));
        return false;
    }
    // Only the inflated bytes are copied, and _length records how many there are, which bounds the
    // binary search later.
    std::memcpy(_buffer, head._data, static_cast<size_t>(count));
    _length = count;
    return true;
}

bool GetCalIdFromTarvoTelemetryFile::ReadIntoBuffer()
{
    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open file {0,s}", FormatArgs(_path));
        return false;
    }
    _length = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the head is full or
    // a read gives 0. A file shorter than 128 bytes is no error here; _length then holds its size.
    while (_length < HeadSize) {
        int count = 0;
        if (file.ReadBinary(_buffer + _length, HeadSize - _length, count) != 0) {
            XTrace::Error("Failed to read file {0,s}", FormatArgs(_path));
            return false;
        }
        if (count == 0)
            break;
        _length += count;
    }
    return true;
}

void GetCalIdFromTarvoTelemetryFile::ParseTtp()
{
    // A full head has no terminating zero, so HeadSize bounds the length. After a short first
    // read, the zeros the constructor put in the buffer end the text.
    size_t size = strnlen(reinterpret_cast<char const*>(_buffer), HeadSize);
    std::string text(reinterpret_cast<char const*>(_buffer), size);
    size_t tag = text.find(TtpTag);
    if (tag == std::string::npos) {
        XTrace::Error("Failed to find the <Calbrinox: tag in the TTP file.");
        return;
    }
    // sizeof counts the terminating zero, hence the - 1. For "<Calbrinox: 123>" at position 0 the
    // start is 12 and the bracket is at 15, so the three characters "123" are taken.
    size_t start = tag + sizeof TtpTag - 1;
    size_t close = text.find('>', start);
    // An identifier whose bracket lies beyond the head is refused, not taken cut short.
    if (close == std::string::npos) {
        XTrace::Error("Failed to find the closing bracket of the calbrinox tag in TTP file.");
        return;
    }
    _calId.Trim(String(text.substr(start, close - start)));
    XTrace::Info("Parsed TTP CalID: {0,s}", FormatArgs(_calId));
    _found = true;
}

void GetCalIdFromTarvoTelemetryFile::ParseBtp()
{
    unsigned char const* head = _buffer;
    void const* hit = memmem(head, static_cast<size_t>(_length), BtpPattern, sizeof BtpPattern);
    if (hit == nullptr) {
        XTrace::Error("Failed to find CAL ID pattern in BTP file.");
        return;
    }
    // The pattern is 4 + 18 = 22 bytes long. With a hit at 0 the count is at 22 and the characters
    // begin at 26, so a count of 12 needs 26 + 24 = 50 bytes read.
    int at = static_cast<int>(static_cast<unsigned char const*>(hit) - head) + static_cast<int>(sizeof BtpPattern);
    // The count and every code unit must lie in the bytes read: a pattern near the end of the
    // head, or a count larger than what follows it, is a damaged file, not a reason to read on.
    int count = at + BtpCountSize <= _length ? head[at] : 0;
    int units = at + BtpCountSize;
    if (count == 0 || units + 2 * count > _length) {
        XTrace::Error("Invalid BTP format.");
        return;
    }
    std::string id;
    // Keeps the low byte of each UTF-16LE unit, which carries ASCII characters over unchanged.
    for (int i = 0; i < count; ++i)
        id += static_cast<char>(head[units + 2 * i]);
    _calId = String(id);
    XTrace::Info("Parsed BTP CalID: {0,s}", FormatArgs(_calId));
    _found = true;
}

void GetCalIdFromTarvoTelemetryFile::ExtractCalIdFromDcfGzFilename()
{
    FixedString name;
    Path::GetFilename(_path, name);
    SimpleList<String> parts = name.Split("_");
    // The name must split into exactly four parts, so an extra underscore in the last part is
    // refused too.
    if (parts.Count() != 4) {
        XTrace::Error("Filename \"{0,s}\" is not in YYYYMMDD_HHMM_############_*.dcf.gz format", FormatArgs(name));
        return;
    }
    // The third part passes through a 64-bit number, so its leading zeros are not kept:
    // "000012345678" becomes "12345678".
    FixedString id("{0,u64}", FormatArgs(Convert::GetUInt64(parts[2])));
    _calId = String(id);
    _found = true;
}

} // namespace Qorva
