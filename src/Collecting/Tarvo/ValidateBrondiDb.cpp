/*
 * Checks a database file in two independent ways: by the version in its fixed-size header, and by
 * searching its whole content for identifiers. The header is read once per object and its result
 * kept in the version fields. Both searches go through ScanPieces, which feeds a callback
 * overlapping windows, so a match split between two reads is still seen. Each operation opens the
 * file anew, so none depends on where another stopped reading.
 */
#include "Collecting/Tarvo/ValidateBrondiDb.h"

#include <cstring>
#include <functional>
#include <vector>

#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

unsigned char const Magic[4] = {0xDE, 0xDE, 0xDE, 0xDE};
// What precedes each identifier in a Tarvo 3 database.
char const Tarvo3Marker[] = "CLID";
// sizeof counts the terminating zero, which is not in the file, so the marker is 4 bytes and
// marker plus identifier 16.
constexpr size_t Tarvo3MarkerLength = sizeof Tarvo3Marker - 1;
constexpr size_t Tarvo3IdLength = 12;
// Large enough that the per-read cost vanishes against the search itself.
constexpr size_t ScanPieceSize = 1 << 20;

// Keeps a callback that asked to stop apart from a scan that ran out of data, so callers can tell
// a match from a miss and from a failed read.
enum class ScanEnd { EndOfFile, Stopped, ReadError };

// Hands `look` each window of the file: the last `overlap` bytes of the previous window followed
// by the next piece, so a pattern of up to overlap + 1 bytes lying across two reads is whole in
// one window. `look` returns true to stop.
ScanEnd ScanPieces(File& file, size_t overlap, std::function<bool(unsigned char const*, size_t)> const& look)
{
    // At most `overlap` bytes are kept, so a full piece always fits behind them.
    std::vector<unsigned char> window(overlap + ScanPieceSize);
    size_t kept = 0;
    for (;;) {
        int count = 0;
        if (file.ReadBinary(window.data() + kept, static_cast<int>(ScanPieceSize), count) != 0)
            return ScanEnd::ReadError;
        if (count == 0)
            return ScanEnd::EndOfFile;
        size_t length = kept + static_cast<size_t>(count);
        if (look(window.data(), length))
            return ScanEnd::Stopped;
        // With an overlap of 15 and a first read of 1000 bytes, bytes 985 to 999 move to the front
        // and the next read lands at index 15. A window shorter than the overlap is kept whole, so
        // very short reads lose nothing. memmove is needed because source and target can overlap.
        kept = length < overlap ? length : overlap;
        std::memmove(window.data(), window.data() + length - kept, kept);
    }
}

bool IsDigits(unsigned char const* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (data[i] < '0' || data[i] > '9')
            return false;
    return true;
}

} // namespace

ValidateBrondiDb::ValidateBrondiDb(IString const& path)
    : _path(path), _major(0), _minor(0), _build(0), _supported(false), _versionRead(false)
{
}

bool ValidateBrondiDb::IsVersionSupported()
{
    // The flag is set before the attempt, so a file that could not be read is not tried again and
    // later calls keep returning false.
    if (!_versionRead) {
        _versionRead = true;
        InternalExtractVersion();
    }
    return _supported;
}

// For example, 0x0806000A gives major 8, minor 6 and build 10. A top byte of 0x80 or more becomes
// a negative major, which falls below the lowest version accepted.
void ValidateBrondiDb::ExtractVersionFields(uint32_t word, int32_t& build, int32_t& major, int32_t& minor)
{
    build = static_cast<int32_t>(word & 0xFFFF);
    major = static_cast<int8_t>(static_cast<uint8_t>(word >> 24));
    minor = static_cast<int32_t>((word >> 16) & 0xFF);
}

void ValidateBrondiDb::InternalExtractVersion()
{
    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open the file {0,s}", FormatArgs(_path));
        return;
    }
    unsigned char header[HeaderSize] = {};
    // A negative count is a read error and a count below HeaderSize is a file that ended early;
    // the two are logged differently.
    int count = ReadFully(file, header, HeaderSize);
    if (count < 0) {
        XTrace::Error("Failed to read from file {0,s}", FormatArgs(_path));
        return;
    }
    if (count < HeaderSize) {
        XTrace::Error("File is insufficient size for a brondi_db.bin file");
        return;
    }
    if (std::memcmp(header, Magic, sizeof Magic) != 0) {
        XTrace::Error("Invalid brondi_db.bin header");
        return;
    }
    unsigned char const* v = header + VersionOffset;
    uint32_t bigEndian = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | uint32_t(v[3]);
    int32_t build = 0, major = 0, minor = 0;
    ExtractVersionFields(bigEndian, build, major, minor);
    // A major outside 7 to 10 is taken as a sign of the other byte order. Bytes 05 00 06 08 give
    // major 5 at first; reversed they form 0x08060005, which is version 8.6, build 5.
    if (major < 7 || major > 10) {
        // Some databases store the word in the array's own byte order.
        uint32_t littleEndian = uint32_t(v[3]) << 24 | uint32_t(v[2]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[0]);
        ExtractVersionFields(littleEndian, build, major, minor);
    }
    // Stored before the support check, so the fields also show the version of a database that is
    // then refused.
    _major = major;
    _minor = minor;
    _build = build;
    if (major < 7) {
        XTrace::Info("Brondi_db.bin version is not supported.");
        return;
    }
    XTrace::Info("Brondi_db.bin version {0,n}.{1,n}", FormatArgs(major, minor));
    // The minor number counts only for major 7: 7.5 is refused, 7.6 and 8.0 pass.
    _supported = major >= 8 || (major == 7 && minor >= 6);
    if (!_supported)
        XTrace::Info("Version is not supported.");
}

bool ValidateBrondiDb::DoesFileContainCalId(IString const& identifier)
{
    String trimmed;
    // "000123" gives start 3 and leaves "123". An identifier made only of zeros leaves `trimmed`
    // empty and takes the early success below.
    int start = 0;
    while (start < identifier.GetLength() && identifier.GetPtr()[start] == '0')
        ++start;
    if (start < identifier.GetLength()) {
        String rest;
        rest.Substring(identifier, start, identifier.GetLength() - start);
        trimmed.Trim(rest);
    }

    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open the file {0,s}", FormatArgs(_path));
        return false;
    }
    // Comes after the open, so even an empty identifier gives false when the file cannot be
    // opened. The early return also keeps length - 1 from wrapping around at zero.
    size_t length = trimmed.empty() ? 0 : static_cast<size_t>(trimmed.GetLength());
    if (length == 0) {
        XTrace::Info("Found calId in brondi_db.bin file.");
        return true;
    }
    // Keeping length - 1 bytes is just enough: an identifier of 3 characters needs at most 2 of
    // them from the previous window.
    ScanEnd end = ScanPieces(file, length - 1, [&](unsigned char const* data, size_t size) {
        return memmem(data, size, trimmed.GetPtr(), length) != nullptr;
    });
    switch (end) {
    case ScanEnd::Stopped:
        XTrace::Info("Found calId in brondi_db.bin file.");
        return true;
    case ScanEnd::EndOfFile:
        XTrace::Error("Did not find calId in brondi_db.bin file.");
        return false;
    case ScanEnd::ReadError:
        break;
    }
    XTrace::Error("IO error reading brondi_db.bin file.");
    return false;
}

void ValidateBrondiDb::GetTarvo3CalIdList(List<String>& list)
{
    list.Clear();
    // The result is not used: the call fills and logs the version, and the search goes on whatever
    // it is.
    IsVersionSupported();
    File file;
    if (file.OpenReadOnlyUnbufferedFile(_path) != 0) {
        XTrace::Error("Failed to open the file {0,s}", FormatArgs(_path));
        return;
    }
    size_t const whole = Tarvo3MarkerLength + Tarvo3IdLength;
    ScanEnd end = ScanPieces(file, whole - 1, [&](unsigned char const* data, size_t size) {
        // An occurrence is taken in the window where it is whole: the kept tail of the previous
        // window never held a whole one, so nothing is taken twice.
        for (size_t at = 0; at + whole <= size;) {
            void const* hit = memmem(data + at, size - at, Tarvo3Marker, Tarvo3MarkerLength);
            if (hit == nullptr)
                break;
            size_t found = static_cast<size_t>(static_cast<unsigned char const*>(hit) - data);
            // A marker whose digits run past the window starts within its last 15 bytes. Those are
            // kept, so it is met again, whole, once more data has been read.
            if (found + whole > size)
                break;
            unsigned char const* digits = data + found + Tarvo3MarkerLength;
            if (IsDigits(digits, Tarvo3IdLength)) {
                String id(std::string(reinterpret_cast<char const*>(digits), Tarvo3IdLength));
                // Compares by content against everything listed so far, so a repeated identifier
                // keeps its first position.
                bool known = false;
                for (String* seen : list)
                    known = known || seen->Compare(id) == 0;
                if (!known) {
                    XTrace::Info("Tarvo 3 CAL ID {0,s}", FormatArgs(id));
                    list.Add(new String(id));
                }
            }
            // Moves on by one byte, not by the whole 16, so a marker inside a rejected stretch is
            // still found. In "CLIDCLID123456789012" the hit at 0 fails the digit test and the one
            // at 4 is taken.
            at = found + 1;
        }
        // Never asks to stop, because later pieces may hold further identifiers.
        return false;
    });
    // Identifiers found before the error stay in the list, so a list with entries does not prove
    // that the whole file was read.
    if (end == ScanEnd::ReadError)
        XTrace::Error("IO error reading brondi_db.bin file.");
}

} // namespace Qorva
