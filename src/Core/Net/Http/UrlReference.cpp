#include "Core/Net/Http/UrlReference.h"

#include <string>

#include "Core/Net/Http/Url.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// A reference split as RFC 3986 Appendix B splits it; a part not written is absent, not empty.
struct ReferenceParts
{
    bool hasScheme = false;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

ReferenceParts Split(std::string const& text)
{
    ReferenceParts parts;
    size_t const schemeEnd = text.find_first_of(":/?#");
    parts.hasScheme = schemeEnd != std::string::npos && schemeEnd > 0 && text[schemeEnd] == ':';
    size_t at = parts.hasScheme ? schemeEnd + 1 : 0;
    if (text.compare(at, 2, "//") == 0) {
        size_t const end = std::min(text.find_first_of("/?#", at + 2), text.size());
        parts.hasAuthority = true;
        parts.authority = text.substr(at + 2, end - at - 2);
        at = end;
    }
    size_t const pathEnd = std::min(text.find_first_of("?#", at), text.size());
    parts.path = text.substr(at, pathEnd - at);
    at = pathEnd;
    if (at < text.size() && text[at] == '?') {
        size_t const end = std::min(text.find('#', at), text.size());
        parts.hasQuery = true;
        parts.query = text.substr(at + 1, end - at - 1);
        at = end;
    }
    if (at < text.size()) {
        parts.hasFragment = true;
        parts.fragment = text.substr(at + 1);
    }
    return parts;
}

// Drops the last segment written to `output`, with the '/' before it.
void DropLastSegment(std::string& output)
{
    size_t const slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4: "." and ".." segments read and taken out; a ".." never climbs above
// the root.
std::string RemoveDotSegments(std::string input)
{
    std::string output;
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.replace(0, 3, "/");
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0) {
            input.replace(0, 4, "/");
            DropLastSegment(output);
        } else if (input == "/..") {
            input = "/";
            DropLastSegment(output);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            size_t const end = std::min(input.find('/', input[0] == '/' ? 1 : 0), input.size());
            output += input.substr(0, end);
            input.erase(0, end);
        }
    }
    return output;
}

} // namespace

String ResolveReference(Url const& base, IString const& reference)
{
    std::string const text = string_span(reference).std_str();
    if (!base._valid || base._host.IsNull())
        return String(text);
    ReferenceParts const parts = Split(text);
    if (parts.hasScheme)
        return String(text);

    std::string const basePathAndQuery = base._path.IsNull() ? std::string() : string_span(base._path).std_str();
    size_t const question = basePathAndQuery.find('?');
    std::string const basePath = basePathAndQuery.substr(0, question);
    bool const baseHasQuery = question != std::string::npos;

    std::string authority = string_span(base.HostText()).std_str();
    if (base._port != (base._https ? 443 : 80))
        authority += ":" + std::to_string(base._port);
    std::string path;
    std::string query = parts.query;
    bool hasQuery = parts.hasQuery;
    if (parts.hasAuthority) {
        authority = parts.authority;
        path = RemoveDotSegments(parts.path);
    } else if (parts.path.empty()) {
        path = basePath;
        if (!hasQuery && baseHasQuery) {
            hasQuery = true;
            query = basePathAndQuery.substr(question + 1);
        }
    } else if (parts.path[0] == '/') {
        path = RemoveDotSegments(parts.path);
    } else {
        // The base always has a server: an empty base path merges as the root.
        size_t const slash = basePath.rfind('/');
        std::string const directory = slash == std::string::npos ? std::string("/") : basePath.substr(0, slash + 1);
        path = RemoveDotSegments(directory + parts.path);
    }

    std::string resolved = std::string(base._https ? "https" : "http") + "://" + authority + path;
    if (hasQuery)
        resolved += "?" + query;
    if (parts.hasFragment)
        resolved += "#" + parts.fragment;
    return String(resolved);
}

} // namespace Qorva
