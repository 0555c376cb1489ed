/*
 * Passes a byte stream from one producer to a sink through a ring of fixed-size chunks. The
 * producer fills the chunk at _filling and Submit queues it; DoWork, on the pipe's thread, gives
 * the chunk at _head to the sink and then frees it. The queue count and stop requests change under
 * _mutex, while _filling belongs to the producer alone. After a failure the sink is not called
 * again.
 */
#include "Core/Threading/ChunkPipe.h"

#include <algorithm>
#include <cstring>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

ChunkPipe::ChunkPipe(Sink sink, std::string fileName, size_t chunkSize, int depth)
    : _sink(std::move(sink)), _fileName(std::move(fileName)), _chunkSize(std::max<size_t>(chunkSize, 1)),
      _chunks(static_cast<size_t>(std::max(depth, 1)))
{
    for (Chunk& chunk : _chunks)
        chunk.data.reset(new unsigned char[_chunkSize]);
    try
    {
        // Comes after all members are set and the chunks allocated, because DoWork may run before
        // Start returns.
        Start();
    }
    catch (RuntimeException const&)
    {
        XTrace::Error("No thread for the pipe: its sink runs on the writing thread.");
        _inline = true;
    }
}

ChunkPipe::~ChunkPipe()
{
    // Joins the thread before the chunks, mutex and sink it uses are destroyed.
    Abandon();
}

unsigned char* ChunkPipe::Room(size_t& room)
{
    Chunk* chunk = &_chunks[_filling];
    if (chunk->used == _chunkSize)
    {
        if (!Submit())
            return nullptr;
        chunk = &_chunks[_filling];
    }
    if (_failed || _stopped)
        return nullptr;
    room = _chunkSize - chunk->used;
    return chunk->data.get() + chunk->used;
}

bool ChunkPipe::Commit(size_t count)
{
    if (_stopped)
        return false;
    Chunk& chunk = _chunks[_filling];
    chunk.used += std::min(count, _chunkSize - chunk.used);
    if (chunk.used == _chunkSize)
        return Submit();
    return !_failed;
}

// With 10-byte chunks, 25 bytes written to an empty pipe queue two full chunks and leave 5 bytes
// waiting for more data or Finish.
bool ChunkPipe::Write(void const* data, size_t count)
{
    unsigned char const* bytes = static_cast<unsigned char const*>(data);
    while (count > 0)
    {
        size_t room = 0;
        unsigned char* target = Room(room);
        if (target == nullptr)
            return false;
        size_t piece = std::min(room, count);
        std::memcpy(target, bytes, piece);
        if (!Commit(piece))
            return false;
        bytes += piece;
        count -= piece;
    }
    return !_failed;
}

bool ChunkPipe::Submit()
{
    Chunk& chunk = _chunks[_filling];
    if (_stopped || chunk.used == 0)
        return !_failed;
    if (_inline)
    {
        if (!_failed && !Deliver(chunk))
            _failed = true;
        chunk.used = 0;
        return !_failed;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    if (_failed)
        return false;
    ++_queued;
    _filling = (_filling + 1) % _chunks.size();
    _changed.notify_all();
    // Blocks while every chunk is queued: at depth 4, a fourth submit waits until the sink is done
    // with the oldest. Failure also ends the wait, since the thread then frees nothing more.
    _changed.wait(lock, [this] { return _queued < _chunks.size() || _failed; });
    if (_failed)
        return false;
    _chunks[_filling].used = 0;
    return true;
}

void ChunkPipe::DoWork()
{
    for (;;)
    {
        Chunk* chunk = nullptr;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] { return _queued > 0 || _finishing || _abandoned; });
            // Finishing ends the loop only once the queue is empty; abandoning ends it with chunks
            // still queued.
            if (_abandoned || _queued == 0)
                return;
            chunk = &_chunks[_head];
        }
        // The sink runs without the lock so the producer can keep filling. This chunk stays
        // counted in _queued until afterwards, so it cannot be reused meanwhile.
        bool delivered = Deliver(*chunk);
        std::lock_guard<std::mutex> lock(_mutex);
        if (!delivered)
        {
            _failed = true;
            _changed.notify_all();
            return;
        }
        _head = (_head + 1) % _chunks.size();
        --_queued;
        _changed.notify_all();
    }
}

bool ChunkPipe::Deliver(Chunk const& chunk)
{
    try
    {
        return _sink(chunk.data.get(), chunk.used);
    }
    catch (...)
    {
        // Left to the thread's own handler, the throw would end the process (or, in a session,
        // leave the producer waiting for a sink that is gone): it is this file's failure instead.
        XTrace::Error("Writing '{0,s}' failed: {1,s}", format_arguments(_fileName, CaughtExceptionText()));
        return false;
    }
}

void ChunkPipe::Stop(bool abandon)
{
    if (_stopped)
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        (abandon ? _abandoned : _finishing) = true;
        _changed.notify_all();
    }
    if (!_inline)
        Join();
    _stopped = true;
}

bool ChunkPipe::Finish()
{
    // Must precede Stop, so that the thread still sees the last chunk. An empty chunk is not
    // queued.
    if (!_stopped)
        Submit();
    Stop(false);
    return !_failed && !_abandoned;
}

void ChunkPipe::Abandon()
{
    Stop(true);
}

} // namespace Qorva
