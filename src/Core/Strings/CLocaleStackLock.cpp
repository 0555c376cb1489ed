// Locale objects and the per-thread locale guards. The process-wide locale is never switched:
// another thread's conversion must not see a decimal comma appear under it.
#include "Core/Strings/CLocaleStackLock.h"

#include <cstdlib>
#include <string>

namespace Qorva {

namespace {

// The environment variables newlocale("") reads for the categories the system uses.
constexpr const char* EnvironmentNames[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_CTYPE", "LANG"};
constexpr int EnvironmentCount = sizeof(EnvironmentNames) / sizeof(EnvironmentNames[0]);

// One per thread, rebuilt when the environment names another locale. Checked on every f
// rendering, so the check compares in place and allocates nothing.
struct UserLocaleCache
{
    std::string values[EnvironmentCount];
    bool present[EnvironmentCount] = {};
    locale_t locale = static_cast<locale_t>(0);

    bool Matches() const
    {
        for (int i = 0; i < EnvironmentCount; ++i) {
            const char* value = std::getenv(EnvironmentNames[i]);
            if ((value != nullptr) != present[i] || (value != nullptr && values[i] != value))
                return false;
        }
        return true;
    }

    void Remember()
    {
        for (int i = 0; i < EnvironmentCount; ++i) {
            const char* value = std::getenv(EnvironmentNames[i]);
            present[i] = value != nullptr;
            values[i] = value ? value : "";
        }
    }

    ~UserLocaleCache()
    {
        if (locale != static_cast<locale_t>(0))
            freelocale(locale);
    }
};

thread_local UserLocaleCache _userLocale;

} // namespace

locale_t LocaleObjects::C()
{
    // Made once and kept for the life of the process; threads only read it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

locale_t LocaleObjects::User()
{
    if (_userLocale.locale == static_cast<locale_t>(0) || !_userLocale.Matches()) {
        locale_t made = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        // A locale the environment names but the system lacks: stay in "C", as setlocale would.
        if (made == static_cast<locale_t>(0))
            made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        // One still in use by a guard on this thread is kept rather than freed under it.
        if (_userLocale.locale != static_cast<locale_t>(0) && _userLocale.locale != uselocale(static_cast<locale_t>(0)))
            freelocale(_userLocale.locale);
        _userLocale.locale = made;
        _userLocale.Remember();
    }
    return _userLocale.locale;
}

CLocaleStackLock::CLocaleStackLock() : _previous(uselocale(LocaleObjects::C())) {}

CLocaleStackLock::~CLocaleStackLock()
{
    uselocale(_previous);
}

UserLocaleStackLock::UserLocaleStackLock() : _previous(uselocale(LocaleObjects::User())) {}

UserLocaleStackLock::~UserLocaleStackLock()
{
    uselocale(_previous);
}

} // namespace Qorva
