#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Threading/ChunkPipe.h"
#include "Support/CapturingTrace.h"

using namespace Qorva;

namespace {

size_t const ChunkSize = 64;
int const Depth = 3;
char const* const FileName = "out.qorva";

// What the sink was given, chunk by chunk, and on which threads.
struct Received
{
    std::mutex mutex;
    std::string bytes;
    std::vector<size_t> chunkSizes;
    std::vector<std::thread::id> threads;
    int failAt = -1;
    // Thrown instead of the chunk of index `failAt`, when set.
    std::function<void()> thrower;

    ChunkPipe::Sink Sink()
    {
        return [this](unsigned char const* data, size_t count) {
            std::lock_guard<std::mutex> guard(mutex);
            if (static_cast<int>(chunkSizes.size()) == failAt)
            {
                if (thrower)
                    thrower();
                return false;
            }
            bytes.append(reinterpret_cast<char const*>(data), count);
            chunkSizes.push_back(count);
            threads.push_back(std::this_thread::get_id());
            return true;
        };
    }
};

std::string Pattern(size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char>('a' + i * 7 % 26));
    return text;
}

// Each row: the sizes of the successive writes.
TEST(ChunkPipeTests, BytesArriveWholeAndInOrderOnThePipesThread)
{
    std::vector<std::vector<size_t>> const cases = {
        {},
        {1},
        {ChunkSize},
        {ChunkSize - 1, 1, ChunkSize + 1},
        {3 * ChunkSize + 5, 0, 17},
        {20 * ChunkSize},
    };
    for (std::vector<size_t> const& writes : cases)
    {
        for (bool direct : {false, true})
        {
            SCOPED_TRACE(testing::Message() << writes.size() << " writes" << (direct ? ", direct" : ""));
            Received received;
            std::string sent;
            {
                ChunkPipe pipe(received.Sink(), FileName, ChunkSize, Depth);
                for (size_t size : writes)
                {
                    std::string piece = Pattern(size + sent.size()).substr(sent.size());
                    sent += piece;
                    if (!direct)
                    {
                        ASSERT_TRUE(pipe.Write(piece.data(), piece.size()));
                        continue;
                    }
                    // As a compressor writing into the pipe's own room.
                    for (size_t done = 0; done < piece.size();)
                    {
                        size_t room = 0;
                        unsigned char* target = pipe.Room(room);
                        ASSERT_NE(target, nullptr);
                        ASSERT_GT(room, 0u);
                        size_t count = std::min(room, piece.size() - done);
                        std::memcpy(target, piece.data() + done, count);
                        ASSERT_TRUE(pipe.Commit(count));
                        done += count;
                    }
                }
                EXPECT_TRUE(pipe.Finish());
            }
            EXPECT_EQ(received.bytes, sent);
            for (size_t i = 0; i < received.chunkSizes.size(); ++i)
            {
                // Only the last chunk may be short.
                EXPECT_EQ(received.chunkSizes[i], i + 1 < received.chunkSizes.size() ? ChunkSize : sent.size() - i * ChunkSize);
                EXPECT_NE(received.threads[i], std::this_thread::get_id());
            }
        }
    }
}

// Writes the chunk again and again: false once the pipe refuses it. The producer learns of a
// failed sink at the latest when every chunk is taken, so more chunks than the pipe holds are
// offered.
bool WriteUntilRefused(ChunkPipe& pipe, std::string const& chunk)
{
    for (int i = 0; i < 2 * Depth + 3; ++i)
        if (!pipe.Write(chunk.data(), chunk.size()))
            return false;
    return true;
}

TEST(ChunkPipeTests, AFailingSinkStopsThePipe)
{
    Received received;
    received.failAt = 2;
    ChunkPipe pipe(received.Sink(), FileName, ChunkSize, Depth);
    std::string chunk = Pattern(ChunkSize);
    EXPECT_FALSE(WriteUntilRefused(pipe, chunk));
    EXPECT_FALSE(pipe.Finish());
    size_t room = 1;
    EXPECT_EQ(pipe.Room(room), nullptr);
    EXPECT_EQ(received.chunkSizes.size(), 2u);
    EXPECT_EQ(received.bytes, chunk + chunk);
}

// A throw on the sink's thread is the stream's failure: without it caught, the thread's handler
// would end the process, or leave the producer waiting for a sink that is gone.
TEST(ChunkPipeTests, ASinkThatThrowsFailsTheStreamWithOneErrorLine)
{
    struct Case
    {
        char const* thrown;
        std::function<void()> thrower;
        std::string logged;
    };
    std::vector<Case> const cases = {
        {"Exception", [] { throw RuntimeException("disk gone"); }, "Writing 'out.qorva' failed: Runtime Error: disk gone"},
        {"std::exception", [] { throw std::runtime_error("bad state"); }, "Writing 'out.qorva' failed: bad state"},
        {"anything else", [] { throw 42; }, "Writing 'out.qorva' failed: an exception of unknown type"},
    };
    for (Case const& c : cases)
    {
        for (int failAt : {0, 2})
        {
            SCOPED_TRACE(testing::Message() << c.thrown << " at chunk " << failAt);
            Qorva::Test::ScopedStaticState state(LogLevelInfo);
            Received received;
            received.failAt = failAt;
            received.thrower = c.thrower;
            ChunkPipe pipe(received.Sink(), FileName, ChunkSize, Depth);
            EXPECT_FALSE(WriteUntilRefused(pipe, Pattern(ChunkSize)));
            EXPECT_FALSE(pipe.Finish());
            EXPECT_EQ(received.chunkSizes.size(), static_cast<size_t>(failAt));
            std::vector<std::string> errors;
            for (std::string const& text : state.Trace().Texts())
                if (text.find("Writing '") != std::string::npos)
                    errors.push_back(text);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("[ERROR] " + c.logged), std::string::npos) << errors[0];
        }
    }
}

TEST(ChunkPipeTests, AnUnfinishedPipeHandsOnNothingMore)
{
    Received received;
    {
        ChunkPipe pipe(received.Sink(), FileName, ChunkSize, Depth);
        std::string start = Pattern(ChunkSize / 2);
        ASSERT_TRUE(pipe.Write(start.data(), start.size()));
    }
    EXPECT_TRUE(received.bytes.empty());

    Received abandoned;
    ChunkPipe pipe(abandoned.Sink(), FileName, ChunkSize, Depth);
    std::string text = Pattern(2 * ChunkSize + 1);
    ASSERT_TRUE(pipe.Write(text.data(), text.size()));
    pipe.Abandon();
    // Whole chunks may have gone before the pipe stopped; the last, unfinished one never does.
    EXPECT_LE(abandoned.bytes.size(), 2 * ChunkSize);
    EXPECT_EQ(abandoned.bytes, text.substr(0, abandoned.bytes.size()));
    size_t handedOn = abandoned.bytes.size();
    EXPECT_FALSE(pipe.Write(text.data(), 1));
    EXPECT_FALSE(pipe.Finish());
    EXPECT_EQ(abandoned.bytes.size(), handedOn);
}

} // namespace
