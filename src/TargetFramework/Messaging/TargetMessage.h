// TargetMessage: a job of one target, run on a worker of the target thread pool.
#pragma once

#include "Core/Async/Message.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Target;

// Owned by the pool's queues until it has run or been dropped. The target is borrowed: the
// manager keeps every target until its own destruction, and a job dropped then (or deleted
// unrun with the pool) must not touch it from its destructor.
class TargetMessage : public Message
{
public:
    explicit TargetMessage(NeverNull<Target> const& target);
    ~TargetMessage() override;

    virtual void Process() = 0;
    // Only the close job: the pool runs it even while the target or the pool is closing.
    virtual bool IsClose() const;

    Target& GetTarget() const { return *_target; }

protected:
    Target* _target;
};

} // namespace Qorva
