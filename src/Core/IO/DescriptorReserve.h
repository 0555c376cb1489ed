// DescriptorReserve: descriptors held open so that a later step which must not fail for want of
// them (building a session's log from what it collected) finds them free under the open-file
// limit, whatever the steps before it opened meanwhile.
#pragma once

#include <vector>

namespace Qorva {

class DescriptorReserve
{
public:
    DescriptorReserve() = default;
    ~DescriptorReserve() { Release(); }

    DescriptorReserve(DescriptorReserve const&) = delete;
    DescriptorReserve& operator=(DescriptorReserve const&) = delete;

    // Holds `count` more descriptors (of /dev/null, close-on-exec, so that no child inherits
    // them). 0, or the errno of the open that failed (EMFILE when the limit leaves too few, a
    // shortage that is counted); none of this call's descriptors is held then.
    int Take(int count);
    // Closes them all: their numbers are free for the step they were kept for.
    void Release();
    int Held() const { return static_cast<int>(_held.size()); }

private:
    std::vector<int> _held;
};

} // namespace Qorva
