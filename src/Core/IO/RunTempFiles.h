// RunTempFiles: the temporary files this process made and has not deleted yet, so that a run
// ended at once (Ctrl-C, SIGTERM, a crash) leaves none of its hidden files behind. Each file
// listed and unlisted here is told to the ExitKeeper too, which deletes what is still listed
// when the process dies in a way no code of its own sees (SIGKILL).
#pragma once

#include <cstdint>
#include <mutex>

#include "Core/Strings/String.h"

namespace Qorva {

class RunTempFiles
{
public:
    // Held while one temporary file is made and listed: the deletion at the end of the process
    // then finds every file made before it, and none is made after it, whatever the threads still
    // at work do until the process is gone.
    class Making
    {
    public:
        Making();
        Making(Making const&) = delete;
        Making& operator=(Making const&) = delete;
        // False once the process is ending: nothing may be made.
        bool Allowed() const;
        // Right after the file was made. Should a crash's deletion have begun meanwhile (it takes
        // no lock), the file is deleted here at once.
        void List(IString const& path);

    private:
        std::unique_lock<std::mutex> _hold;
    };

    // Called by File for every path it deletes.
    static void Remove(IString const& path);
    // Deletes every file still listed; any thread, also while others still make files.
    static void DeleteAll();
    // The process ends without its destructors: every listed file deleted, and from now on no
    // temporary file is made.
    static void DeleteAllAtExit();
    // As DeleteAllAtExit, without a lock or an allocation: async-signal-safe, for a crash
    // handler and for an exit that cannot wait for a thread that may hold the lock for good.
    static void DeleteAllNow();
    static int Count();

    // Whether the path is one of the run's numbered temporary paths (those under the stem named
    // by the first one), and its number; a holder of many such paths keeps the number alone and
    // gets the path back from StemPath. Any thread, no lock.
    static bool StemNumber(IString const& path, uint64_t& number);
    // The path of a number StemNumber gave.
    static String StemPath(uint64_t number);
};

} // namespace Qorva
