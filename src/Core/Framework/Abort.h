// The end of the process for a state no caller can go on from: a lock that cannot be taken or
// given back, an object destroyed while its own threads still run in it. Going on would hang or
// corrupt; the cause is said first, then abort(), which the program's crash handler answers.
#pragma once

namespace Qorva {

// The text and a newline on standard error, written at once (no buffer, no lock), then abort().
[[noreturn]] void AbortWith(char const* text);

// "WHERE: CALL failed with ENAME (description)", then AbortWith. `code` is the error number the
// call returned (the pthread calls return it rather than set errno).
[[noreturn]] void AbortOnFailedCall(char const* where, char const* call, int code);

// For the pthread calls that cannot fail on a sound object (a lock, an unlock, a signal, a wait):
// a non-zero result means the object is broken, and the caller cannot go on.
inline void AbortIfFailed(int result, char const* where, char const* call)
{
    if (result != 0)
        AbortOnFailedCall(where, call, result);
}

} // namespace Qorva
