// TargetMessage: a job of one target, run on a worker of the target thread pool.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "Core/Async/Message.h"
#include "Core/Framework/Exception.h"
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
    // The job's boundary, where a worker runs it: a failure of the target's own work (an
    // Exception, or a standard exception from a parser) is logged and reported through
    // Target::OnJobFailed, so one host's bad output costs that host one poll and nothing more.
    // Running out of memory is the program's failure, not the target's, and passes on.
    void Run();
    // Only the close job: the pool runs it even while the target or the pool is closing.
    virtual bool IsClose() const;
    // Only the fetch job: its failure is a failed poll.
    virtual bool IsFetch() const;

    Target& GetTarget() const { return *_target; }

protected:
    // Runs `work` inside the same boundary; false when it failed (and was reported).
    template <class Work> bool Guard(Work&& work)
    {
        try {
            work();
            return true;
        } catch (std::bad_alloc const&) {
            throw;
        } catch (Exception const& error) {
            Failed(error.getExceptionType().std_str() + ": " + error.getMessage().std_str());
        } catch (std::exception const& error) {
            Failed(error.what());
        }
        return false;
    }

    Target* _target;

private:
    void Failed(std::string const& text);
};

} // namespace Qorva
