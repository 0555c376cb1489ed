// DescriptorShortage: this process's open-file limit lowered for a scope, so that only a given
// number of further descriptors can be made; the limit is restored at the scope's end.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>

namespace Qorva::Test {

// The sanitizers' runtime needs descriptors of its own (its check of an object's type opens a
// pipe): a process left no spare descriptor then reports faults that are not there. Cases that
// leave none run in the normal tree only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizersNeedDescriptors = true;
#else
inline constexpr bool SanitizersNeedDescriptors = false;
#endif

class DescriptorShortage
{
public:
    explicit DescriptorShortage(int free)
    {
        getrlimit(RLIMIT_NOFILE, &_saved);
        // Below the limit exactly `free` descriptor numbers are unused.
        int limit = 0;
        for (int unused = 0;; ++limit) {
            if (fcntl(limit, F_GETFD) != -1)
                continue;
            if (unused == free)
                break;
            ++unused;
        }
        rlimit limited = _saved;
        limited.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_NOFILE, &limited);
        _limit = limit;
    }
    // No descriptor can be made while it lasts, not even in the numbers closed meanwhile (what a
    // step held in reserve and released): only the standard streams lie below the limit.
    struct EvenOfWhatCloses
    {
    };
    explicit DescriptorShortage(EvenOfWhatCloses)
    {
        getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit limited = _saved;
        limited.rlim_cur = 3;
        setrlimit(RLIMIT_NOFILE, &limited);
        _limit = 3;
    }
    ~DescriptorShortage() { setrlimit(RLIMIT_NOFILE, &_saved); }

    DescriptorShortage(DescriptorShortage const&) = delete;
    DescriptorShortage& operator=(DescriptorShortage const&) = delete;

    // The soft limit in force meanwhile.
    int Limit() const { return _limit; }

private:
    rlimit _saved;
    int _limit = 0;
};

} // namespace Qorva::Test
