// PackageListing: the lines of the installed-package listings (GetInstalledApps): "rpm -qa
// --queryformat '%{NAME}:%{VERSION}\n'" and "dpkg-query -W -f='${Package}:${Version}\n'" give
// "name:version"; the Gentoo listing of /var/db/pkg gives "name-version". The caller leaves out
// the names of the stock-package table.
#pragma once

#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

struct PackageRow
{
    std::string name;
    std::string version;
};

// Usable when the line splits at ':' into exactly two pieces once empty pieces are dropped
// ("a::b" is; a version with an epoch, "libfoo:1:2.3-4", is not). Pieces are not trimmed. A
// usable line counts as an answer of its package tool even when its name is left out.
bool ParsePackageLine(string_span line, PackageRow& row);

// Split at the last '-' (from the end) whose preceding character is not a digit:
// "app-misc-tool-1.2.3-r1" is app-misc-tool 1.2.3-r1. False when there is no such '-' ("foo2-3").
bool ParseGentooPackageLine(string_span line, PackageRow& row);

} // namespace Qorva
