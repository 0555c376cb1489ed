#include "Core/Crypto/CryptoRandom.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

Lock CryptoRandom::_contextLock;

int DrawKernelRandom(unsigned char* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::getrandom(out + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Not seen from a kernel that has the call; taken as a failure rather than a spin.
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

namespace {

// Draws `length` bytes into `out`; false (logged) when they did not all arrive.
bool ReadRandom(unsigned char* out, size_t length)
{
    int error = DrawKernelRandom(out, length);
    if (error == 0)
        return true;
    StaticString text(std::strerror(error));
    XTrace::Error("Failed to draw random bytes from the kernel (errno: {0,n} - {1,s})", FormatArgs(error, text));
    return false;
}

} // namespace

bool CryptoRandom::FillRandom(NeverNull<Buffer> const& buffer, int position, int length)
{
    StackLock hold(_contextLock);
    if (position < 0 || length < 0)
        ThrowIndexOutOfRange("Out Of Range");
    if (position + length > buffer->_size)
        buffer->Expand(position + length - buffer->_size);
    if (length == 0)
        return true;
    return ReadRandom(buffer->_data + position, static_cast<size_t>(length));
}

uint32_t CryptoRandom::RandomInt32()
{
    StackLock hold(_contextLock);
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!ReadRandom(bytes, 4))
        return 0;
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A member of the shared state, defined here beside the type it creates.
Shared<ICryptoRandom> StaticState::GetCryptoRandom()
{
    Shared<StaticState> state = Instance();
    // Always under the lock: a holder being assigned must not be copied at the same time.
    StackLock hold(state->_lock);
    if (!state->_cryptoRandom)
        state->_cryptoRandom = Shared<ICryptoRandom>(new CryptoRandom());
    return state->_cryptoRandom;
}

namespace {

std::atomic<int> g_failedDraws{0};

} // namespace

bool DrawRandom(NeverNull<Buffer> const& buffer, int position, int length)
{
    bool drawn = false;
    if (StaticState::Initialized()) {
        drawn = StaticState::GetCryptoRandom()->FillRandom(buffer, position, length);
    } else {
        CryptoRandom local;
        drawn = local.FillRandom(buffer, position, length);
    }
    if (!drawn)
        g_failedDraws.fetch_add(1, std::memory_order_relaxed);
    return drawn;
}

int FailedRandomDraws()
{
    return g_failedDraws.load(std::memory_order_relaxed);
}

bool DrawRandomInt32(uint32_t& value)
{
    Buffer bytes(static_cast<int>(sizeof value));
    if (!DrawRandom(NeverNull<Buffer>(&bytes), 0, bytes._size))
        return false;
    std::memcpy(&value, bytes._data, sizeof value);
    return true;
}

} // namespace Qorva
