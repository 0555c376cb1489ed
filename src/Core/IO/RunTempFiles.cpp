#include "Core/IO/RunTempFiles.h"

#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "Core/Strings/IString.h"

namespace Qorva {

namespace {

// The longest hex run and decimal a path's number holds, and the room for the decimal's bits.
size_t const MaxHexDigits = 10;
size_t const MaxDecimalDigits = 6;
int const DecimalBits = 20;

// Never destroyed: a file may be deleted by a static destructor after this one would have run.
// A run lists a temporary file for each of up to hundreds of thousands of collected objects, all
// named "{folder}/{prefix}{hex}.{attempt}": those under the stem of the first one are held as
// one number each, the hex run and the decimal, and any other path as its text.
struct Registry
{
    std::mutex lock;
    bool hasStem = false;
    std::string stem;
    std::unordered_set<uint64_t> numbered;
    std::unordered_set<std::string> paths;
    bool ending = false;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();
    return *registry;
}

std::string Text(IString const& path)
{
    return path.GetPtr() != nullptr ? std::string(path.GetPtr(), static_cast<size_t>(path.GetLength())) : std::string();
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Splits "{stem}{hex}.{decimal}" into the stem's length and the number of the two: false for any
// other shape, and for a leading zero, whose text would not come back from the number.
bool SplitNumbered(std::string const& path, size_t& stemLength, uint64_t& number)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    size_t decimalLength = path.size() - dot - 1;
    if (decimalLength == 0 || decimalLength > MaxDecimalDigits || (decimalLength > 1 && path[dot + 1] == '0'))
        return false;
    uint64_t decimal = 0;
    for (size_t i = dot + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return false;
        decimal = decimal * 10 + static_cast<uint64_t>(path[i] - '0');
    }
    size_t start = dot;
    while (start > 0 && dot - start < MaxHexDigits && IsHexDigit(path[start - 1]))
        --start;
    if (start == dot || path[start] == '0')
        return false;
    uint64_t hex = 0;
    for (size_t i = start; i < dot; ++i)
        hex = hex * 16 + static_cast<uint64_t>(path[i] <= '9' ? path[i] - '0' : path[i] - 'a' + 10);
    stemLength = start;
    number = (hex << DecimalBits) | decimal;
    return true;
}

// Under the registry's lock. The number a path is held by, when it is one of the stem's; the
// first numbered path names the stem.
bool NumberOf(Registry& registry, std::string const& path, bool naming, uint64_t& number)
{
    size_t stemLength = 0;
    if (!SplitNumbered(path, stemLength, number))
        return false;
    if (!registry.hasStem) {
        // Its files are deleted from a fixed buffer at the end.
        if (!naming || stemLength > PATH_MAX)
            return false;
        registry.stem.assign(path, 0, stemLength);
        registry.hasStem = true;
    }
    return registry.stem.compare(0, std::string::npos, path, 0, stemLength) == 0;
}

// Writes `value` in `base` (lower-case digits, no leading zero) at `at`; returns the end.
char* PutNumber(char* at, uint64_t value, unsigned base)
{
    char digits[24];
    size_t count = 0;
    do {
        unsigned digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

// Under the registry's lock. Allocates nothing: it also runs as the process ends.
void UnlinkListed(Registry& registry)
{
    for (std::string const& path : registry.paths)
        ::unlink(path.c_str());
    registry.paths.clear();
    if (registry.numbered.empty())
        return;
    char path[PATH_MAX + 2 * MaxHexDigits + MaxDecimalDigits + 2];
    std::memcpy(path, registry.stem.data(), registry.stem.size());
    for (uint64_t number : registry.numbered) {
        char* end = PutNumber(path + registry.stem.size(), number >> DecimalBits, 16);
        *end++ = '.';
        end = PutNumber(end, number & ((uint64_t(1) << DecimalBits) - 1), 10);
        *end = '\0';
        ::unlink(path);
    }
    registry.numbered.clear();
}

} // namespace

RunTempFiles::Making::Making() : _hold(TheRegistry().lock) {}

bool RunTempFiles::Making::Allowed() const
{
    return !TheRegistry().ending;
}

void RunTempFiles::Making::List(IString const& path)
{
    std::string text = Text(path);
    if (text.empty())
        return;
    Registry& registry = TheRegistry();
    uint64_t number = 0;
    if (NumberOf(registry, text, true, number))
        registry.numbered.insert(number);
    else
        registry.paths.insert(std::move(text));
}

void RunTempFiles::Remove(IString const& path)
{
    std::string text = Text(path);
    if (text.empty())
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    uint64_t number = 0;
    if (NumberOf(registry, text, false, number))
        registry.numbered.erase(number);
    else
        registry.paths.erase(text);
}

void RunTempFiles::DeleteAll()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    UnlinkListed(registry);
}

void RunTempFiles::DeleteAllAtExit()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.ending = true;
    UnlinkListed(registry);
}

int RunTempFiles::Count()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return static_cast<int>(registry.paths.size() + registry.numbered.size());
}

} // namespace Qorva
