#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Qorva::Test {

// A fresh directory under /tmp, removed with everything in it when the object
// goes. Tests put keys, logs and fixture files here so nothing outlives a run.
class TemporaryDirectory {
public:
    // The name becomes /tmp/qorva-<tag>-XXXXXX; throws std::runtime_error
    // when the directory cannot be made.
    explicit TemporaryDirectory(std::string_view tag = "test");
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& Path() const { return _path; }
    // Path() + "/" + name.
    std::string File(std::string_view name) const;

private:
    std::string _path;
};

// The whole file as bytes; throws std::runtime_error naming the path when it
// cannot be read.
std::string ReadWholeFile(const std::string& path);

// The whole file, or empty when it cannot be opened or read: for files of /proc that vanish
// with their process between the listing and the read.
std::string ReadIfPresent(const std::string& path);

// Creates or truncates the file with the given bytes and mode; throws on failure.
void WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Names left in the folder that start with ".Brenvale_TempFile" (the system's temporary files).
std::vector<std::string> TemporaryFilesIn(const std::string& directory);

// Base64 (RFC 4648, with padding) on one line, no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace Qorva::Test
