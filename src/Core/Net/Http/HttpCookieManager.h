// Http::Cookie and Http::CookieManager: the cookies a session received and sends back.
#pragma once

#include "Core/Containers/BTree.h"
#include "Core/Net/Http/Http.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class IString;

class Http::Cookie
{
public:
    Cookie() : _secure(false) {}
    Cookie(IString const& name, IString const& value, bool secure, IString const& path)
        : _name(name), _value(value), _secure(secure), _path(path)
    {
    }

    String _name;
    String _value;
    bool _secure;
    // Empty: sent on every path.
    String _path;
};

// Cookies never expire and are never removed; they live as long as the session. They are sent
// in the order their names were first stored.
class Http::CookieManager
{
public:
    CookieManager() = default;
    CookieManager(CookieManager const&) = delete;
    CookieManager& operator=(CookieManager const&) = delete;

    // Stores the cookies of one Set-Cookie value (the text after the header's colon).
    void AddCookie(IString const& setCookieValue);
    // The "Cookie: ..." line (CR LF ended) for a request, or an empty text when none applies.
    void GetCookiesForPath(IString const& path, bool https, String& header);
    // The value stored under the name, or an empty text.
    String GetCookieValue(IString const& name);
    // This store becomes a copy of the other's, in its order.
    void Clone(Http::CookieManager& other);

private:
    BTree<Http::Cookie> _cookies;
    Lock _lock;
};

} // namespace Qorva
