// RedirectRefusal: whether an address a peer redirects the collector to may be followed, and
// why not, in the words the console says it.
#pragma once

namespace Qorva {

class IString;
class StaticString;
class Url;

enum class RedirectRefusal
{
    None,
    // By any reading of the address (HasUserPart): a user part is never followed, the password
    // never shown; a user name alone is called so.
    Password,
    UserName,
    // An '@' after the host that may end a password or belong to the path (UserPartReading).
    Ambiguous,
    // A '\' before an '@' in the authority (UserPartReading).
    Backslash,
    NotHttps,
    NotValid,
    // The login of an array goes only to the array's own server.
    OtherServer,
};

// `written` as the peer wrote it, `resolved` its resolution against the address that answered.
// The credentials come first, whatever else is wrong with the address.
RedirectRefusal RefuseRedirect(Url const& resolved, IString const& written);

// The reason as the console's messages quote it ("the address holds a user name").
StaticString const& RedirectRefusalText(RedirectRefusal refusal);

} // namespace Qorva
