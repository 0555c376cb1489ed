// CLocaleStackLock and UserLocaleStackLock: scoped per-thread locale switches for locale-
// dependent conversions; the process-wide locale is never switched.
#pragma once

#include <locale.h>

namespace Qorva {

// Locale objects shared by every thread (read-only once made).
struct LocaleObjects
{
    // The "C" locale.
    static locale_t C();
    // The environment's locale (LC_ALL, LC_NUMERIC, LANG as they are now), "C" when the
    // environment names a locale that does not exist.
    static locale_t User();
};

// While it lives, the calling thread converts numbers in the C locale ("%lf" reads a point
// whatever the user's locale). Other threads are not affected.
class CLocaleStackLock
{
public:
    CLocaleStackLock();
    virtual ~CLocaleStackLock();

    CLocaleStackLock(const CLocaleStackLock&) = delete;
    CLocaleStackLock& operator=(const CLocaleStackLock&) = delete;

private:
    locale_t _previous;
};

// While it lives, the calling thread works in the environment's locale (decimal comma,
// local date format).
class UserLocaleStackLock
{
public:
    UserLocaleStackLock();
    virtual ~UserLocaleStackLock();

    UserLocaleStackLock(const UserLocaleStackLock&) = delete;
    UserLocaleStackLock& operator=(const UserLocaleStackLock&) = delete;

private:
    locale_t _previous;
};

} // namespace Qorva
