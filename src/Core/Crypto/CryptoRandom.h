// ICryptoRandom / CryptoRandom: the process's one source of random bytes (the kernel's generator).
#pragma once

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

// From the process's source once the shared state is up, else from a source of their own (tests,
// and code that runs before the start-up or after the end). Same results as the members above.
bool DrawRandom(NeverNull<Buffer> const& buffer, int position, int length);
uint32_t DrawRandomInt32();

} // namespace Qorva
