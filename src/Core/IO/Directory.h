// Directory: the entries of one local directory, optionally filtered by a shell wildcard pattern.
#pragma once

#include <dirent.h>

#include "Core/Strings/String.h"

namespace Qorva {

class Directory
{
public:
    static constexpr char path_separator = '/';

    // A null or empty path opens nothing; a path that cannot be opened throws RuntimeException.
    // The pattern keeps only its last component ('logs/*.txt' lists with '*.txt').
    Directory(const char* path, const char* pattern);
    virtual ~Directory();

    Directory(Directory const&) = delete;
    Directory& operator=(Directory const&) = delete;

    // A non-empty pattern replaces the stored one. 0, or -1 when the path cannot be opened.
    int OpenDirectoryForReading(const char* path, const char* pattern);
    // The next entry other than '.' and '..' that matches the pattern, in the order the
    // directory delivers them; false (and an empty name) at the end or with nothing open.
    bool GetNext(String& name);

    void fix_pattern();
    static bool parse_directory_and_file(const String& path, String& directory, String& file);
    // fnmatch without flags: '*', '?' and bracket classes, case-sensitive.
    static bool file_pattern_match(const String& pattern, const String& name);

private:
    DIR* _stream;
    String _pattern;
};

} // namespace Qorva
