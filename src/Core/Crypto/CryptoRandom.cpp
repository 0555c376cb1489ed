#include "Core/Crypto/CryptoRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

Lock CryptoRandom::_contextLock;

namespace {

void LogDeviceError(char const* format, int error)
{
    StaticString text(std::strerror(error));
    XTrace::Error(format, FormatArgs(error, text));
}

// Reads `length` bytes from the kernel's generator into `out`; false (logged) when they did
// not all arrive. The caller holds the lock.
bool ReadRandom(unsigned char* out, int length)
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogDeviceError("Failed to open /dev/urandom (errno: {0,n} - {1,s})", errno);
        return false;
    }
    int done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, out + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            LogDeviceError("Failed to read from /dev/urandom (errno: {0,n} - {1,s})", n < 0 ? errno : 0);
            break;
        }
        done += static_cast<int>(n);
    }
    ::close(fd);
    return done == length;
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
    return ReadRandom(buffer->_data + position, length);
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

bool DrawRandom(NeverNull<Buffer> const& buffer, int position, int length)
{
    if (StaticState::Initialized())
        return StaticState::GetCryptoRandom()->FillRandom(buffer, position, length);
    CryptoRandom local;
    return local.FillRandom(buffer, position, length);
}

uint32_t DrawRandomInt32()
{
    if (StaticState::Initialized())
        return StaticState::GetCryptoRandom()->RandomInt32();
    CryptoRandom local;
    return local.RandomInt32();
}

} // namespace Qorva
