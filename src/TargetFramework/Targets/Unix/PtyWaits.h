// PtyWaits: the waits of the ssh target's login and reconnection on the pseudo-terminal.
#pragma once

#include <string>

namespace Qorva {

// While a login waits for ssh, how often it looks whether ssh has put its terminal raw: a session
// that begins without a byte of output (no banner, motd or prompt) is seen so.
constexpr int SessionCheckMilliseconds = 200;

// ssh asks whether to trust an unknown host key: only the user may answer that.
bool IsHostQuestion(std::string const& text);

void SleepSeconds(int seconds);

// 1 when `descriptor` is readable, 0 after the time-out, -1 on failure; `otherReady` tells
// whether `otherDescriptor` (ignored when negative) became readable too.
int WaitReadable(int descriptor, int otherDescriptor, int seconds, bool& otherReady);
// The same with a wait in milliseconds.
int WaitReadableMs(int descriptor, int otherDescriptor, int milliseconds, bool& otherReady);

// Whether `descriptor` becomes readable within the time, its hang-up included (the read that
// follows meets the end); a failed wait answers false.
bool ReadableWithin(int descriptor, int milliseconds);

} // namespace Qorva
