// PollResults: the samples of one poll of one target, posted to the main thread.
#pragma once

#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

class PollResults : public TargetCallback
{
public:
    explicit PollResults(NeverNull<Target> const& target);
    ~PollResults() override;

    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
};

} // namespace Qorva
