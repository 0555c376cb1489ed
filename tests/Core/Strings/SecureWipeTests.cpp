// Owned text buffers are wiped over their whole capacity before they go back to the heap, so a
// password formatted or read into a reused buffer leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"

namespace {

// The array allocator is replaced for this program so that a test can look at a buffer's
// bytes at the moment it is freed.
const void* _watched = nullptr;
size_t _watchedSize = 0;
unsigned char _snapshot[4096];
bool _seen = false;

void Watch(const void* buffer, size_t size)
{
    ASSERT_LE(size, sizeof(_snapshot));
    _watched = buffer;
    _watchedSize = size;
    _seen = false;
}

bool FreedAllZero()
{
    if (!_seen)
        return false;
    for (size_t i = 0; i < _watchedSize; ++i)
        if (_snapshot[i] != 0)
            return false;
    return true;
}

} // namespace

void* operator new[](size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void operator delete[](void* p) noexcept
{
    if (p != nullptr && p == _watched) {
        std::memcpy(_snapshot, p, _watchedSize);
        _seen = true;
        _watched = nullptr;
    }
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    operator delete[](p);
}

using namespace Qorva;

TEST(SecureWipe, FixedStringWipesTextLeftBehindTheTerminator)
{
    String password("correct horse battery staple");
    {
        FixedString buffer;
        buffer.Format("{0,s}", FormatArgs(password));
        // Reused without clearing: the password now sits behind the short text's terminator.
        buffer.Format("ok", FormatArgs());
        ASSERT_STREQ(buffer.GetPtr(), "ok");
        Watch(buffer.GetPtr(), static_cast<size_t>(buffer.GetCapacity()));
    }
    EXPECT_TRUE(FreedAllZero());
}

TEST(SecureWipe, EveryReleasePathWipes)
{
    struct Case { const char* name; void (*run)(); };
    const Case cases[] = {
        {"String destructor", [] {
             String s("secret-value");
             Watch(s.GetPtr(), 13);
         }},
        {"String after TrimRight", [] {
             String s("secret-value   ");
             const char* p = s.GetPtr();
             s.TrimRight();
             Watch(p, 16);
         }},
        {"String replaced by Copy", [] {
             String s("secret-value");
             Watch(s.GetPtr(), 13);
             s.Copy("other");
         }},
        {"FixedString grown by Expand", [] {
             FixedString f(std::string("secret-value"));
             Watch(f.GetPtr(), static_cast<size_t>(f.GetCapacity()));
             f.Expand(100);
         }},
        {"FixedString after Zero", [] {
             FixedString f(64);
             f.Copy(std::string("secret-value"));
             f.Replace('s', 'S');
             f.Zero();
             Watch(f.GetPtr(), static_cast<size_t>(f.GetCapacity()));
         }},
        {"StringCat growth", [] {
             StringCat cat(16);
             cat.Append("secret-value");
             Watch(cat.GetPtr(), static_cast<size_t>(cat.GetCapacity()));
             cat.Append("-and-more-text");
         }},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_TRUE(FreedAllZero()) << c.name;
    }
}
