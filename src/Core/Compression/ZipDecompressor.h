// ZipDecompressor: walks the entries of a zip archive and extracts the current one into a
// temporary File.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class ZipDecompressor
{
public:
    // Opens the archive and moves to its first entry; test _isOpen afterwards.
    explicit ZipDecompressor(IString const& path);
    virtual ~ZipDecompressor();

    ZipDecompressor(ZipDecompressor const&) = delete;
    ZipDecompressor& operator=(ZipDecompressor const&) = delete;

    // Moves to the next entry and loads its name; false when there is none.
    bool GetNextFile();
    // Extracts the current entry into a new temporary file, closed and left on disk for the
    // caller, and stores its path. The entry's name never becomes part of that path. On
    // failure nothing is left on disk and tempPath is cleared.
    bool ExtractFile(String& tempPath);

    bool _isOpen;
    // The current entry's name as stored in the archive, taken as UTF-8.
    FixedString _currentFileName;

private:
    bool LoadCurrentFileInfo();
    void CloseEntry();

    void* _archive;
    bool _entryOpen;
};

} // namespace Qorva
