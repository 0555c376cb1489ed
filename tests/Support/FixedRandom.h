// FixedRandom: a random source whose every draw is the same number, put in place of the shared
// state's own for as long as ScopedFixedRandom lives: names a test must know in advance (a
// recorded host's commands hold them) come out alike in every run.
#pragma once

#include <cstdint>
#include <cstring>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/StaticState.h"

namespace Qorva::Test {

class FixedRandom : public ICryptoRandom
{
public:
    explicit FixedRandom(uint32_t value) : _value(value) {}

    // The number's bytes over and over.
    bool FillRandom(NeverNull<Buffer> const& buffer, int position, int length) override
    {
        if (position + length > buffer->_size)
            buffer->Expand(position + length - buffer->_size);
        for (int i = 0; i < length; ++i)
            buffer->_data[position + i] = static_cast<unsigned char>(_value >> (8 * (i % 4)));
        return true;
    }
    uint32_t RandomInt32() override { return _value; }

private:
    uint32_t _value;
};

// The state's next GetCryptoRandom makes a working source again once this goes.
class ScopedFixedRandom
{
public:
    ScopedFixedRandom(Shared<StaticState> const& state, uint32_t value) : _state(state)
    {
        _state->_cryptoRandom = Shared<ICryptoRandom>(new FixedRandom(value));
    }
    ~ScopedFixedRandom() { _state->_cryptoRandom = Shared<ICryptoRandom>(); }
    ScopedFixedRandom(ScopedFixedRandom const&) = delete;
    ScopedFixedRandom& operator=(ScopedFixedRandom const&) = delete;

private:
    Shared<StaticState> _state;
};

} // namespace Qorva::Test
