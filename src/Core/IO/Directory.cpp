/*
 * Lists a directory through opendir and readdir and hands out the names that match a wildcard. The
 * stored pattern is cut to its last path component whenever it is set, because GetNext compares it
 * with bare entry names. Opening again closes the earlier stream, and the destructor closes the
 * last one.
 */
#include "Core/IO/Directory.h"

#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <libgen.h>
#include <string>

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

Directory::Directory(const char* path, const char* pattern) : _stream(nullptr), _pattern(pattern ? pattern : "")
{
    QORVA_FRAME();
    // The open below passes no pattern, so the constructor has to trim its own.
    fix_pattern();
    if (path != nullptr && path[0] != '\0' && OpenDirectoryForReading(path, nullptr) != 0)
        throw RuntimeException("Failure opening directory {0,s} for reading", format_arguments(path));
}

Directory::~Directory()
{
    if (_stream != nullptr)
        closedir(_stream);
}

int Directory::OpenDirectoryForReading(const char* path, const char* pattern)
{
    QORVA_FRAME();
    if (pattern != nullptr && pattern[0] != '\0') {
        _pattern = pattern;
        fix_pattern();
    }
    if (_stream != nullptr) {
        closedir(_stream);
        _stream = nullptr;
    }
    // The earlier stream is already closed here, so a null path leaves nothing open and GetNext
    // returns false.
    if (path == nullptr)
        return -1;
    _stream = opendir(path);
    if (_stream == nullptr) {
        NoteFileError(errno);
        return -1;
    }
    return 0;
}

bool Directory::GetNext(String& name)
{
    QORVA_FRAME();
    name = "";
    if (_stream == nullptr)
        return false;
    while (dirent* entry = readdir(_stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // An empty pattern skips the test and lets all names through; fnmatch would match an empty
        // pattern only with an empty name.
        if (!_pattern.empty() && !file_pattern_match(_pattern, String(entry->d_name)))
            continue;
        name = entry->d_name;
        return true;
    }
    return false;
}

void Directory::fix_pattern()
{
    if (_pattern.empty())
        return;
    String directory;
    String file;
    parse_directory_and_file(_pattern, directory, file);
    if (!(file == _pattern))
        _pattern = file;
}

bool Directory::parse_directory_and_file(const String& path, String& directory, String& file)
{
    directory.clear();
    file.clear();
    // Both C library calls may modify their argument, so each gets its own copy.
    std::string forDirectory(path.IsNull() ? "" : path.GetPtr());
    std::string forFile(forDirectory);
    directory = dirname(forDirectory.data());
    file = basename(forFile.data());  // the POSIX form of libgen.h: "a/b/" gives "b"
    // dirname gives "." for a name without a slash, which becomes an empty directory; "./a" ends
    // up the same way.
    if (directory == ".")
        directory = "";
    return true;
}

bool Directory::file_pattern_match(const String& pattern, const String& name)
{
    if (pattern.IsNull() || name.IsNull())
        return false;
    return fnmatch(pattern.GetPtr(), name.GetPtr(), 0) == 0;
}

} // namespace Qorva
