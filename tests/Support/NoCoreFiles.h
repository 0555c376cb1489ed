// NoCoreFiles: while it lives, the test's child processes that crash on purpose make no core file,
// wherever the machine would put one (none of the test's business); the limit is put back after.
#pragma once

#include <sys/resource.h>

#include <stdexcept>

namespace Qorva::Test {

class NoCoreFiles
{
public:
    // Throws std::runtime_error when the limit cannot be read or lowered.
    NoCoreFiles()
    {
        if (::getrlimit(RLIMIT_CORE, &_core) != 0)
            throw std::runtime_error("getrlimit(RLIMIT_CORE)");
        rlimit none = _core;
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_CORE, &none) != 0)
            throw std::runtime_error("setrlimit(RLIMIT_CORE)");
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &_core); }

    NoCoreFiles(NoCoreFiles const&) = delete;
    NoCoreFiles& operator=(NoCoreFiles const&) = delete;

private:
    rlimit _core{};
};

} // namespace Qorva::Test
