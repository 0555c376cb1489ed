// ScopedZone: switches the TZ variable for one scope and restores it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace Qorva::Test {

class ScopedZone
{
public:
    explicit ScopedZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // An unset TZ means the system's zone and an empty one means UTC, so the two are kept
        // apart. The text is copied because setenv may invalidate getenv's pointer.
        _hadOld = old != nullptr;
        if (_hadOld)
            _old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable.
        tzset();
    }
    ~ScopedZone()
    {
        if (_hadOld)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    ScopedZone(ScopedZone const&) = delete;
    ScopedZone& operator=(ScopedZone const&) = delete;

private:
    bool _hadOld = false;
    std::string _old;
};

} // namespace Qorva::Test
