// RunTempFiles: the temporary files this process made and has not deleted yet, so that a run
// ended at once (Ctrl-C) leaves none of its hidden files behind.
#pragma once

namespace Qorva {

class IString;

class RunTempFiles
{
public:
    // Called by File for every temporary file it creates and every path it deletes.
    static void Add(IString const& path);
    static void Remove(IString const& path);
    // Deletes every file still listed; any thread, also while others still make files.
    static void DeleteAll();
    static int Count();
};

} // namespace Qorva
