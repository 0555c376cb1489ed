// ICryptoRandom / CryptoRandom: the process's one source of random bytes (the kernel's generator).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class ICryptoRandom
{
public:
    virtual ~ICryptoRandom() = default;
    // Writes `length` random bytes at `position`, growing the Buffer (contents kept) when
    // needed. Returns false, with an Error line, when not every byte could be drawn.
    virtual bool FillRandom(NeverNull<Buffer> const& buffer, int position, int length) = 0;
    // 0 when no random bytes could be drawn.
    virtual uint32_t RandomInt32() = 0;
};

class CryptoRandom : public ICryptoRandom
{
public:
    bool FillRandom(NeverNull<Buffer> const& buffer, int position, int length) override;
    uint32_t RandomInt32() override;

    static Lock _contextLock;
};

// The one place that asks the kernel: getrandom(2), which needs no descriptor and no /dev, so a
// process at its open-files limit or in a chroot still draws. 0, or the errno that stopped it
// (the bytes are then not all written). Logs nothing: for code that reports its own errors.
int DrawKernelRandom(unsigned char* out, size_t length);

// From the process's source once the shared state is up, else from a source of their own (tests,
// and code that runs before the start-up or after the end). A failed draw is false, with an
// Error line; nothing is to be taken from the bytes then.
[[nodiscard]] bool DrawRandom(NeverNull<Buffer> const& buffer, int position, int length);
// The same for a 32-bit number; unlike RandomInt32, a drawn 0 is not taken for a failure.
[[nodiscard]] bool DrawRandomInt32(uint32_t& value);
// How many draws through DrawRandom have failed in this process: a run that ends badly compares
// it with the count at its start to tell the user that the random source was the cause, which
// the code that drew has no console to say.
int FailedRandomDraws();

} // namespace Qorva
