/*
 * Keeps a session's cookies by name and builds the request header from them. AddCookie parses a
 * Set-Cookie value into cookies with their Secure flag and path, and GetCookiesForPath tests these
 * two against each request. Public methods take the store's lock for their whole run, so a header
 * is never built from a half-changed store.
 */
#include "Core/Net/Http/HttpCookieManager.h"

#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/StackEntry.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/Sentence.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/StringCat.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

void Http::CookieManager::AddCookie(IString const& setCookieValue)
{
    QORVA_FRAME();
    StackLock guard(_lock);
    Sentence pieces(setCookieValue, ';');
    bool secure = false;
    std::string path;
    // Pairs are collected first and stored after the loop, because Secure and Path usually follow
    // the name and value they apply to.
    std::vector<std::pair<std::string, std::string>> found;
    for (String* piece : pieces._words) {
        String trimmed;
        trimmed.Trim(*piece);
        std::string text = string_span(trimmed).std_str();
        String upperText;
        upperText.CopyToUpper(trimmed);
        std::string upper = string_span(upperText).std_str();
        if (upper.starts_with("EXPIRES=") || upper.starts_with("MAX-AGE=") || upper.starts_with("DOMAIN=") ||
            upper.starts_with("HTTPONLY"))
            continue;
        if (upper.starts_with("SECURE")) {
            secure = true;
            continue;
        }
        if (upper.starts_with("PATH=")) {
            // Cut from the text as received, since the upper-case copy serves only to recognise
            // the attribute; 5 is the length of "PATH=".
            path = text.substr(5);
            continue;
        }
        // Only the first "=" separates: session tokens are often Base64 and end in "=".
        size_t equals = text.find('=');
        // A piece with no "=", no name or no value is not stored. "sid=YWI=" splits at index 3
        // into "sid" and "YWI=".
        if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
            continue;
        found.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    for (auto const& [name, value] : found) {
        String key(name);
        _cookies.Add(key, NeverNullTransfer<Http::Cookie>(
                              new Http::Cookie(key, String(value), secure, String(path))));
    }
}

void Http::CookieManager::GetCookiesForPath(IString const& path, bool https, String& header)
{
    QORVA_FRAME();
    StackLock guard(_lock);
    StringCat line;
    line.Append("Cookie: ");
    bool written = false;
    for (int i = 0; i < _cookies.Count(); ++i) {
        Http::Cookie* cookie = _cookies[i].ptr();
        if (cookie->_secure && !https)
            continue;
        // A plain prefix test: a cookie with path "/rest" goes with a request for "/rest/login".
        if (!cookie->_path.empty() && !path.BeginsWith(cookie->_path))
            continue;
        if (written)
            line.Append("; ");
        line.Append("{0,s}={1,s}", FormatArgs(cookie->_name, cookie->_value));
        written = true;
    }
    // Without a matching cookie the caller gets an empty text, not a bare "Cookie: " line.
    if (!written) {
        header = String("");
        return;
    }
    line.Append("\r\n");
    header = String(line);
}

String Http::CookieManager::GetCookieValue(IString const& name)
{
    StackLock guard(_lock);
    Http::Cookie* cookie = _cookies.GetItem(name);
    return cookie != nullptr ? cookie->_value : String("");
}

void Http::CookieManager::Clone(Http::CookieManager& other)
{
    QORVA_FRAME();
    // Copying a store onto itself would clear it before anything was read.
    if (&other == this)
        return;
    StackLock mine(_lock);
    StackLock theirs(other._lock);
    _cookies.Clear();
    for (int i = 0; i < other._cookies.Count(); ++i) {
        Http::Cookie* cookie = other._cookies[i].ptr();
        // Each cookie is copied into a new object, so later changes in one store do not show in
        // the other.
        _cookies.Add(cookie->_name, NeverNullTransfer<Http::Cookie>(new Http::Cookie(*cookie)));
    }
}

} // namespace Qorva
