/*
 * Judges a redirect target from two sides, the peer's own text for a user part and the resolved
 * Url for validity and https, and gives each outcome its words.
 */
#include "Core/Net/Http/RedirectRefusal.h"

#include "Core/Net/Http/Url.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

RedirectRefusal RefuseRedirect(Url const& resolved, IString const& written)
{
    // Parsing into a Url skips a user part, so `resolved` can be valid although the address held a
    // password; only the written text shows it.
    switch (ReadUserPart(written)) {
    case UserPartReading::Ambiguous:
        return RedirectRefusal::Ambiguous;
    case UserPartReading::Backslash:
        return RedirectRefusal::Backslash;
    case UserPartReading::Password:
        return RedirectRefusal::Password;
    case UserPartReading::UserName:
        return RedirectRefusal::UserName;
    case UserPartReading::None:
        break;
    }
    // Validity goes first because _https is also false for an address that is not HTTP at all,
    // which would otherwise be reported as NotHttps.
    if (!resolved._valid)
        return RedirectRefusal::NotValid;
    if (!resolved._https)
        return RedirectRefusal::NotHttps;
    return RedirectRefusal::None;
}

StaticString const& RedirectRefusalText(RedirectRefusal refusal)
{
    switch (refusal) {
    case RedirectRefusal::Password:
        return Strings::Table[228];
    case RedirectRefusal::UserName:
        return Strings::Table[229];
    case RedirectRefusal::Ambiguous:
        return AddressFaultText(AddressFault::AmbiguousAt);
    case RedirectRefusal::Backslash:
        return AddressFaultText(AddressFault::Backslash);
    case RedirectRefusal::NotHttps:
        return Strings::Table[230];
    // RefuseRedirect never returns this value.
    case RedirectRefusal::OtherServer:
        return Strings::Table[232];
    case RedirectRefusal::None:
    case RedirectRefusal::NotValid:
        break;
    }
    return Strings::Table[231];
}

} // namespace Qorva
