// Message: base of every queued message; a task_execution_context with the link a MessageQueue chains it by.
#pragma once

#include "Core/Async/TaskExecutionContext.h"

namespace Qorva {

class MessageQueue;

class Message : public task_execution_context
{
public:
    explicit Message(task_execution_params const& params = task_execution_params());
    ~Message() override;

    // True while a queue holds the message.
    bool IsQueued() const { return _queued; }

private:
    friend class MessageQueue;

    // The next message of the queue holding this one; null while not queued (and for the tail).
    Message* _next;
    bool _queued;
};

} // namespace Qorva
