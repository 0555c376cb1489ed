#include "Core/Net/Sockets/ReceiveBlocks.h"

#include <cstddef>
#include <vector>

#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

namespace {

constexpr size_t KeptBlocks = ClientTcpSocketFrontEnd::ReceiveBacklogLimit / SocketLibrary::ReceivePieceSize;

struct KeptMemory
{
    Lock lock;
    std::vector<unsigned char*> blocks;
};

// Never destroyed: a block may be deleted during the process's exit, after any static object.
KeptMemory& Kept()
{
    static KeptMemory* kept = new KeptMemory();
    return *kept;
}

class ReceiveBlock : public Buffer
{
public:
    explicit ReceiveBlock(unsigned char* data)
    {
        _data = data;
        _size = SocketLibrary::ReceivePieceSize;
    }

    ~ReceiveBlock() override
    {
        // A block whose owner gave it another size goes back to the allocator.
        if (_data == nullptr || _size != SocketLibrary::ReceivePieceSize)
            return;
        KeptMemory& kept = Kept();
        StackLock lock(kept.lock);
        if (kept.blocks.size() < KeptBlocks) {
            kept.blocks.push_back(_data);
            _data = nullptr;
        }
    }
};

} // namespace

Buffer* NewReceiveBlock()
{
    unsigned char* data = nullptr;
    {
        KeptMemory& kept = Kept();
        StackLock lock(kept.lock);
        if (!kept.blocks.empty()) {
            data = kept.blocks.back();
            kept.blocks.pop_back();
        }
    }
    if (data == nullptr)
        data = new unsigned char[static_cast<size_t>(SocketLibrary::ReceivePieceSize)];
    return new ReceiveBlock(data);
}

} // namespace Qorva
