// ChunkPipe: hands bytes from one producer to a sink that runs on the pipe's own thread, so that
// two stages of a stream (compressing, then encrypting and writing) overlap as two processes in a
// shell pipe do. The bytes travel in a few fixed-size chunks: memory stays bounded whatever the
// stream's length, and a producer that runs ahead waits for a free chunk. A sink that throws has
// failed like one that answers false: the producer learns of it at once, never by waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Threading/Thread.h"

namespace Qorva {

class ChunkPipe : private Thread
{
public:
    // Called in order with each filled chunk (the last one may be short); false (or a throw)
    // stops the pipe.
    using Sink = std::function<bool(unsigned char const* data, size_t count)>;

    static constexpr size_t DefaultChunkSize = 262144;
    static constexpr int DefaultDepth = 4;

    // Starts the pipe's thread at once. Should no thread be had, the sink runs on the
    // producer's thread instead: slower, but the stream is still whole. `fileName` is the file
    // the stream ends up in, named in the Error line of a sink that throws.
    ChunkPipe(Sink sink, std::string fileName, size_t chunkSize = DefaultChunkSize, int depth = DefaultDepth);
    // A pipe that was not finished is abandoned: the sink is given nothing more.
    ~ChunkPipe() override;

    ChunkPipe(ChunkPipe const&) = delete;
    ChunkPipe& operator=(ChunkPipe const&) = delete;

    // Copies the bytes into the pipe; false once the sink has failed (nothing more is taken).
    bool Write(void const* data, size_t count);
    // Room in the chunk being filled, for a producer that writes straight into the pipe: up to
    // `room` bytes may be written at the pointer, then Commit tells how many were. Null once
    // the sink has failed.
    unsigned char* Room(size_t& room);
    bool Commit(size_t count);

    // Hands on the last chunk, waits until the sink has had everything and answers whether
    // every call of the sink succeeded. Nothing may be written afterwards.
    bool Finish();
    // Stops the sink at once (the chunks not yet taken are dropped) and waits for its thread.
    void Abandon();

private:
    struct Chunk
    {
        std::unique_ptr<unsigned char[]> data;
        size_t used = 0;
    };

    void DoWork() override;
    // The sink's answer for one chunk; a throw is logged and answers false.
    bool Deliver(Chunk const& chunk);
    // Queues the chunk being filled and waits for a free one; false once the sink has failed.
    bool Submit();
    void Stop(bool abandon);

    Sink _sink;
    std::string _fileName;
    size_t _chunkSize;
    std::vector<Chunk> _chunks;
    // The chunk the producer fills; the sink's next chunk is `_head`, `_queued` of them wait.
    size_t _filling = 0;
    size_t _head = 0;
    size_t _queued = 0;
    bool _finishing = false;
    bool _abandoned = false;
    // Read by the producer between chunks without the lock.
    std::atomic<bool> _failed{false};
    bool _stopped = false;
    bool _inline = false;
    std::mutex _mutex;
    std::condition_variable _changed;
};

} // namespace Qorva
