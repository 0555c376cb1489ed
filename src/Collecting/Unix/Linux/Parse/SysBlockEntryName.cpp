/*
 * Decides by name alone whether a block directory entry is dropped, letting lettered disk names
 * through before it searches for the unwanted parts.
 */
#include "Collecting/Unix/Linux/Parse/SysBlockEntryName.h"

namespace Qorva {

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsLetteredDiskName(string_span name)
{
    for (const char* prefix : {"xvd", "sd", "vd", "hd"}) {
        string_span start(prefix);
        // A bare prefix such as "sd" is no disk name.
        if (!name.starts_with(start) || name.size() == start.size())
            continue;
        bool lettersOnly = true;
        // One digit is enough to fail, so "sda1" gets no exemption from the search for parts.
        for (size_t i = start.size(); i < name.size(); ++i)
            lettersOnly = lettersOnly && IsLetter(name[i]);
        if (lettersOnly)
            return true;
    }
    return false;
}

} // namespace

bool IsDroppedBlockEntryName(string_span name)
{
    if (IsLetteredDiskName(name))
        return false;
    for (const char* part : {"ram", "loop", "sr", "fd", "td"})
        if (name.contains(part))
            return true;
    return false;
}

} // namespace Qorva
