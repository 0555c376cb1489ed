/*
 * Gives tests throwaway folders under /tmp, whole-file reads and writes, random text and Base64.
 * An owned folder is a temporary folder plus an flock and an "owner" file, and a sweep reads both
 * to tell a folder in use from a leftover. The order matters: the lock is taken before the owner
 * is written, and the folder is removed before the lock is dropped. System calls that fail are
 * turned into exceptions carrying the errno text, which is built before any clean-up call can
 * overwrite errno.
 */
#include "Support/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace Qorva::Test {

namespace {

std::string ErrnoText(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

// Whether a process of this id runs in this PID namespace.
bool Alive(pid_t pid)
{
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
    // belongs to another user. The test for a positive id matters because kill treats 0 and
    // negative ids as process groups, so 0 would report the caller's own group as alive.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The folder itself, not a link planted in its place; -1 when it is gone.
int OpenFolder(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(std::string_view tag)
{
    std::string pattern = "/tmp/qorva-" + std::string(tag) + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable, zero-terminated buffer;
    // `pattern` stays unchanged for the error text.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error(ErrnoText("cannot create temporary directory", pattern));
    _path = name.data();
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The overload taking an error code reports failures there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::string TemporaryDirectory::File(std::string_view name) const
{
    return _path + "/" + std::string(name);
}

OwnedDirectory::OwnedDirectory(std::string_view tag) : _directory(std::make_unique<TemporaryDirectory>(tag))
{
    // An flock lives as long as its open descriptor, so `_lock` stays open until the destructor.
    // O_CLOEXEC keeps a program started by the test from inheriting it and holding the lock after
    // its owner is gone.
    _lock = OpenFolder(Path());
    if (_lock < 0)
        throw std::runtime_error(ErrnoText("cannot open", Path()));
    // A sweep may hold the lock for a moment: it finds no owner yet and leaves the folder be.
    int locked = 0;
    while ((locked = flock(_lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        // The destructor does not run when the constructor throws, so the descriptor is closed by
        // hand here; the already built `_directory` member still removes the folder.
        std::string const message = ErrnoText("cannot lock", Path());
        close(_lock);
        throw std::runtime_error(message);
    }
    WriteWholeFile(File("owner"), std::to_string(getpid()) + "\n");
}

OwnedDirectory::~OwnedDirectory()
{
    // Removed under the lock, so no sweep meets it half gone.
    _directory.reset();
    close(_lock);
}

void OwnedDirectory::Sweep(std::string_view tag, const std::function<void(const std::string&)>& abandoned,
                           const std::function<void(const std::string&)>& live)
{
    std::string const prefix = "qorva-" + std::string(tag) + "-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        std::string const path = entry.path().string();
        // Closes the descriptor, and with it drops the lock, on every way out of the iteration,
        // including an exception from a callback.
        struct Held {
            int fd;
            ~Held()
            {
                if (fd >= 0)
                    close(fd);
            }
        } const held{OpenFolder(path)};
        // A folder that has vanished, a link or a plain file cannot be opened this way and is
        // passed over without either callback.
        if (held.fd < 0)
            continue;
        // A folder without an owner is being made (its owner writes it under the lock), or is
        // none of ours.
        bool const unheld = flock(held.fd, LOCK_EX | LOCK_NB) == 0;
        std::string const owner = ReadIfPresent(path + "/owner");
        // Removal needs all three: the lock was free, an owner is named, and that process is gone.
        // For "4711\n" atol stops at the line break and 4711 is looked up. Everything else goes to
        // `live`, including a folder whose owner file is still missing or empty.
        if (unheld && !owner.empty() && !Alive(static_cast<pid_t>(std::atol(owner.c_str())))) {
            if (abandoned)
                abandoned(path);
            std::filesystem::remove_all(path, error);
        } else if (live) {
            live(path);
        }
    }
}

std::string RandomText(size_t length, std::string_view alphabet)
{
    std::random_device device;
    // Both bounds are inclusive, hence the minus one. The alphabet must not be empty: a size of 0
    // would wrap round to the largest size_t.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += alphabet[pick(device)];
    return text;
}

// Reads until read() returns 0 instead of asking for the size first, because files of /proc report
// a size of 0 although they have content.
std::string ReadWholeFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(ErrnoText("cannot open", path));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string message = ErrnoText("cannot read", path);
            close(fd);
            throw std::runtime_error(message);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

// An empty file and an unreadable one look the same to the caller. Sweep relies on this to treat a
// missing owner file as no owner yet.
std::string ReadIfPresent(const std::string& path)
{
    try {
        return ReadWholeFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

// fchmod also sets the exact mode on a new file, where open() alone would subtract the umask: 0666
// under umask 022 would become 0644.
void WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error(ErrnoText("cannot create", path));
    // The mode of an existing file is not changed by open(); keys must not stay readable.
    fchmod(fd, mode);
    size_t done = 0;
    // write() may take only part of the bytes, so each round continues at `done`. Empty input
    // skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::string message = ErrnoText("cannot write", path);
            close(fd);
            throw std::runtime_error(message);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (close(fd) != 0)
        throw std::runtime_error(ErrnoText("cannot close", path));
}

std::vector<std::string> TemporaryFilesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".Brenvale_TempFile", 0) == 0)
            names.push_back(name);
    }
    return names;
}

std::string Base64Encode(std::string_view bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep a byte of 0x80 or more from being sign-extended over its neighbours.
        // "Man" becomes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One or two bytes are left, and the missing low bits count as zero. "M" gives "TQ==" and "Ma"
    // gives "TWE=".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace Qorva::Test
