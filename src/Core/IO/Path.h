// Path: taking the last component of a path and joining two paths.
#pragma once

namespace Qorva {

class IString;
class FixedString;

class Path
{
public:
    // The text after the last '/': 'dir/file.txt' gives 'file.txt'; a path ending in '/' gives
    // an empty text.
    static void GetFilename(const IString& path, FixedString& name);
    // 'dir' + 'f' gives 'dir/f'; a first part ending in '/' or '\' is joined directly; an empty
    // first part gives the second unchanged.
    static void Combine(const IString& first, const IString& second, FixedString& result);
};

} // namespace Qorva
