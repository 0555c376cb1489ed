#include "Core/Compression/ZipDecompressor.h"

#include <cerrno>
#include <string>
#include <vector>

#include <unzip.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

int const ExtractPieceSize = 65536;

} // namespace

ZipDecompressor::ZipDecompressor(IString const& path) : _isOpen(false), _archive(nullptr), _entryOpen(false)
{
    std::string name = string_span(path).std_str();
    errno = 0;
    _archive = unzOpen64(name.c_str());
    if (_archive == nullptr) {
        // The library says no more than that: a shortage of descriptors its open met is named,
        // as nothing else would tell it from a damaged archive.
        int const error = errno;
        if (IsDescriptorShortage(error))
            XTrace::Error("ZIP Open failed: {0,s}: {1,s}", FormatArgs(path, String(DescribeFileError(error))));
        else
            XTrace::Error("ZIP Open failed: {0,s}", FormatArgs(path));
        return;
    }
    if (unzGoToFirstFile(_archive) != UNZ_OK) {
        XTrace::Error("Going to the first file in the zip failed!");
        return;
    }
    _isOpen = LoadCurrentFileInfo();
}

ZipDecompressor::~ZipDecompressor()
{
    CloseEntry();
    if (_archive != nullptr)
        unzClose(_archive);
    _archive = nullptr;
}

bool ZipDecompressor::LoadCurrentFileInfo()
{
    _currentFileName.Zero();
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        XTrace::Error("unzGetCurrentFileInfo64 failed.");
        return false;
    }
    // Sized to the stored name (up to 65,535 bytes) so that a long name arrives whole and
    // terminated instead of cut into a fixed buffer without its terminator.
    std::vector<char> name(static_cast<size_t>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(_archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        XTrace::Error("unzGetCurrentFileInfo64 failed.");
        return false;
    }
    name.back() = '\0';
    _currentFileName.Copy(String(name.data()));
    return true;
}

bool ZipDecompressor::GetNextFile()
{
    if (_archive == nullptr)
        return false;
    CloseEntry();
    int rc = unzGoToNextFile(_archive);
    if (rc == UNZ_END_OF_LIST_OF_FILE) {
        XTrace::Info("No more files in ZIP.");
        return false;
    }
    if (rc != UNZ_OK) {
        // A damaged central directory is not the same as the end of the archive.
        XTrace::Error("Going to the next file in the zip failed! Error={0,n}", FormatArgs(rc));
        return false;
    }
    return LoadCurrentFileInfo();
}

void ZipDecompressor::CloseEntry()
{
    if (_entryOpen && _archive != nullptr)
        unzCloseCurrentFile(_archive);
    _entryOpen = false;
}

bool ZipDecompressor::ExtractFile(String& tempPath)
{
    if (_archive == nullptr) {
        XTrace::Error("Failed to open the file for unzipping");
        return false;
    }
    CloseEntry();
    if (unzOpenCurrentFile(_archive) != UNZ_OK) {
        XTrace::Error("Failed to open the file for unzipping");
        return false;
    }
    _entryOpen = true;

    File file;
    if (file.CreateTempFile() != 0) {
        XTrace::Error("Failed to create temp file to unzip file into.");
        CloseEntry();
        return false;
    }
    tempPath.Copy(file.GetName());
    file._deleteOnClose = false;

    // A partial entry is worse than none: the caller would take it for the whole file.
    auto discard = [&]() {
        file._deleteOnClose = true;
        file.Close();
        if (File::Exists(tempPath))
            File::Delete(tempPath);
        tempPath.clear();
        CloseEntry();
        return false;
    };

    Buffer piece(ExtractPieceSize);
    for (;;) {
        int count = unzReadCurrentFile(_archive, piece._data, static_cast<unsigned>(ExtractPieceSize));
        if (count < 0) {
            XTrace::Error("Failed to read the file from the zip. Error={0,n}", FormatArgs(count));
            return discard();
        }
        if (count == 0)
            break;
        if (file.Write(piece._data, count) != 0) {
            XTrace::Error("Failed to write unpacked zip to temp file.");
            return discard();
        }
    }
    if (file.Flush() != 0) {
        XTrace::Error("Failed to write unpacked zip to temp file.");
        return discard();
    }
    int rc = unzCloseCurrentFile(_archive);
    _entryOpen = false;
    if (rc != UNZ_OK) {
        // Reported once the whole entry was read: the bytes do not match the stored checksum.
        XTrace::Error("Failed to read the file from the zip. Error={0,n}", FormatArgs(rc));
        return discard();
    }
    file.Close();
    return true;
}

} // namespace Qorva
