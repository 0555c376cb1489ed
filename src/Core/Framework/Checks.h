// Argument and state checks: the handlers that throw on a failed check and the macros that call them.
#pragma once

namespace Qorva {

// Both open a frame at the check site (so the exception's chain starts there) and throw;
// the texts must be constants that live for the whole process (literals, __FILE__, ...).
[[noreturn]] void OnInvalidPointer(const char* expression, const char* file, int line,
                                   const char* function, const char* signature);
[[noreturn]] void OnValidationFailed(const char* condition, const char* file, int line,
                                     const char* function, const char* signature);

// Throwers for low-level templates (containers, holders) that must not pull in the
// exception headers; the message is a constant text.
[[noreturn]] void ThrowIndexOutOfRange(const char* message);
[[noreturn]] void ThrowOwnershipAlreadyExchanged();

} // namespace Qorva

// Throws NullPtrException with the expression's text when `p` is null (raw pointer or holder).
#define QORVA_CHECK_PTR(p)                                                                        \
    do {                                                                                          \
        if (!(p))                                                                                 \
            ::Qorva::OnInvalidPointer(#p, __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);    \
    } while (0)

// Throws FailedValidationException with the condition's source text when it is false.
#define QORVA_CHECK(condition)                                                                    \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::Qorva::OnValidationFailed(#condition, __FILE__, __LINE__, __func__,                \
                                        __PRETTY_FUNCTION__);                                     \
    } while (0)
