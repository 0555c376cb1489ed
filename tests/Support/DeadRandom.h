// DeadRandom: a random source that cannot deliver (as when the kernel refuses the draw), put in
// place of the shared state's own for as long as ScopedDeadRandom lives.
#pragma once

#include <atomic>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/StaticState.h"

namespace Qorva::Test {

class DeadRandom : public ICryptoRandom
{
public:
    bool FillRandom(NeverNull<Buffer> const& buffer, int position, int length) override
    {
        ++draws;
        if (position + length > buffer->_size)
            buffer->Expand(position + length - buffer->_size);
        return false;
    }
    uint32_t RandomInt32() override
    {
        ++draws;
        return 0;
    }

    std::atomic<int> draws{0};
};

// The state's next GetCryptoRandom makes a working source again once this goes.
class ScopedDeadRandom
{
public:
    explicit ScopedDeadRandom(Shared<StaticState> const& state) : _state(state), _source(new DeadRandom())
    {
        _state->_cryptoRandom = Shared<ICryptoRandom>(_source);
    }
    ~ScopedDeadRandom() { _state->_cryptoRandom = Shared<ICryptoRandom>(); }

    ScopedDeadRandom(ScopedDeadRandom const&) = delete;
    ScopedDeadRandom& operator=(ScopedDeadRandom const&) = delete;

    int Draws() const { return _source->draws.load(); }

private:
    Shared<StaticState> _state;
    DeadRandom* _source;
};

} // namespace Qorva::Test
