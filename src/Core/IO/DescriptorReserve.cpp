/*
 * Occupies descriptor numbers by opening /dev/null repeatedly and gives them back on request, with
 * one vector recording what is held.
 */
#include "Core/IO/DescriptorReserve.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

int DescriptorReserve::Take(int count)
{
    size_t const before = _held.size();
    // Room is made before the first open, so push_back cannot throw and lose a descriptor that is
    // not recorded yet.
    _held.reserve(before + static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        int const descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            _held.push_back(descriptor);
            continue;
        }
        int const error = errno;
        NoteFileError(error);
        while (_held.size() > before) {
            ::close(_held.back());
            _held.pop_back();
        }
        return error;
    }
    return 0;
}

void DescriptorReserve::Release()
{
    for (int descriptor : _held)
        ::close(descriptor);
    _held.clear();
}

} // namespace Qorva
