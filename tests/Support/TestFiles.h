#pragma once

#include <functional>
#include <memory>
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

// A TemporaryDirectory that a later run can tell from what a killed program left: its owner
// holds an flock on it for its whole life. The kernel drops the lock with the program however
// it ends (kill -9 included), and the lock reads the same from every PID namespace, where a
// process id would name another process or none. The owner's id is in "owner" too: a program of
// an older checkout running alongside takes no lock, and its live id keeps its folder.
class OwnedDirectory {
public:
    // /tmp/qorva-<tag>-XXXXXX, locked before anyone can take it for a leftover.
    explicit OwnedDirectory(std::string_view tag);
    ~OwnedDirectory();

    OwnedDirectory(const OwnedDirectory&) = delete;
    OwnedDirectory& operator=(const OwnedDirectory&) = delete;

    const std::string& Path() const { return _directory->Path(); }
    std::string File(std::string_view name) const { return _directory->File(name); }

    // Goes through every /tmp/qorva-<tag>-*: one whose owner is gone is handed to `abandoned`
    // when given (under its lock, so no other sweep takes it meanwhile) and then removed; each
    // of the others to `live`, when given. A folder that names no owner yet is left be.
    static void Sweep(std::string_view tag, const std::function<void(const std::string&)>& abandoned = {},
                      const std::function<void(const std::string&)>& live = {});

private:
    std::unique_ptr<TemporaryDirectory> _directory;
    int _lock = -1;
};

// The whole file as bytes; throws std::runtime_error naming the path when it
// cannot be read.
std::string ReadWholeFile(const std::string& path);

// The whole file, or empty when it cannot be opened or read: for files of /proc that vanish
// with their process between the listing and the read.
std::string ReadIfPresent(const std::string& path);

// Creates or truncates the file with the given bytes and mode; throws on failure.
void WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// `length` characters picked at random from `alphabet` (by default letters and digits that no
// font confuses), for names and passwords that no other run picks.
std::string RandomText(size_t length,
                       std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");

// Names left in the folder that start with ".Brenvale_TempFile" (the system's temporary files).
std::vector<std::string> TemporaryFilesIn(const std::string& directory);

// Base64 (RFC 4648, with padding) on one line, no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace Qorva::Test
