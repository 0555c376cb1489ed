/*
 * Turns a failed check into an exception: the two check handlers first open a stack frame that
 * carries the check site's file and line, while the two plain throwers add no frame.
 */
#include "Core/Framework/Checks.h"

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"

namespace Qorva {

void OnInvalidPointer(const char* expression, const char* file, int line, const char* function,
                      const char* signature)
{
    // The exception copies the current frame when constructed, so this one must be open before the
    // throw.
    stack_entry frame(expression, file, line, function, signature);
    throw NullPtrException(expression);
}

void OnValidationFailed(const char* condition, const char* file, int line, const char* function,
                        const char* signature)
{
    stack_entry frame(condition, file, line, function, signature);
    throw FailedValidationException(condition);
}

void ThrowIndexOutOfRange(const char* message)
{
    throw IndexOutOfRangeException(message);
}

void ThrowOwnershipAlreadyExchanged()
{
    throw OwnershipAlreadyExchangedException("Ownership Already Exchanged");
}

} // namespace Qorva
