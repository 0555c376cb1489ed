/*
 * A new message starts unqueued, with no link to another.
 */
#include "Core/Async/Message.h"

namespace Qorva {

Message::Message(task_execution_params const& params) : task_execution_context(params), _next(nullptr), _queued(false)
{
}

Message::~Message() = default;

} // namespace Qorva
