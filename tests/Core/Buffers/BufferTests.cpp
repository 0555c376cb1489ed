/*
 * Checks the byte containers from the bottom up: Buffer as a growable block, SocketBuffer as a
 * window onto one, and SocketBufferChain as a queue of windows consumed from the front. Test data
 * goes in as strings through MakeBuffer and Fill and comes back through Bytes, which leaves the
 * buffer alone, or Drain, which empties the chain, so counts and totals are checked before
 * draining.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/Exception.h"
#include "Core/Strings/FixedString.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

Buffer* MakeBuffer(std::string const& bytes)
{
    Buffer* buffer = new Buffer(static_cast<int>(bytes.size()));
    if (!bytes.empty())
        buffer->Copy(bytes.data(), static_cast<int>(bytes.size()));
    return buffer;
}

std::string Bytes(Buffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(buffer._size));
}

// A chain holding one SocketBuffer per text, in order.
void Fill(SocketBufferChain& chain, std::vector<std::string> const& pieces)
{
    for (std::string const& piece : pieces)
        chain.AppendBuffer(new SocketBuffer(MakeBuffer(piece)));
}

std::string Drain(SocketBufferChain& chain)
{
    std::string out;
    // GetByte yields 0 to 255 for data, so only the -1 of an empty chain ends the loop, and zero
    // bytes are kept.
    for (int c = chain.GetByte(); c >= 0; c = chain.GetByte())
        out.push_back(static_cast<char>(c));
    return out;
}

TEST(BufferTest, NewAndGrownBlocksReadAsZeros)
{
    Buffer buffer(4);
    EXPECT_EQ(Bytes(buffer), std::string(4, '\0'));
    buffer.Copy("abcd", 4);
    buffer.Resize(6);
    EXPECT_EQ(Bytes(buffer), std::string("abcd\0\0", 6));
    buffer.Resize(2);
    EXPECT_EQ(Bytes(buffer), "ab");
    buffer.Expand(1);
    EXPECT_EQ(Bytes(buffer), std::string("ab\0", 3));
    // Reallocate drops the content even though the size stays 3, whereas Resize and Expand keep
    // it. A negative size, as below, counts as 0 and leaves no data pointer.
    buffer.Reallocate(3);
    EXPECT_EQ(Bytes(buffer), std::string(3, '\0'));
    buffer.Resize(0);
    EXPECT_EQ(buffer._size, 0);
    EXPECT_EQ(buffer._data, nullptr);
    buffer.Reallocate(-5);
    EXPECT_EQ(buffer._size, 0);
    EXPECT_EQ(buffer._data, nullptr);
}

TEST(BufferTest, CopyVariants)
{
    Buffer buffer;
    buffer.Copy("hello", 5);
    EXPECT_EQ(Bytes(buffer), "hello");

    buffer.Copy("XY", 1, 2);
    EXPECT_EQ(Bytes(buffer), "hXYlo");
    buffer.Copy("!!", 4, 2);
    EXPECT_EQ(Bytes(buffer), "hXYl!!");

    Buffer source;
    source.Copy("0123", 4);
    // Source offset 1, target offset 5, count 3: "123" replaces the last "!" and the block grows
    // from 6 to 5 + 3 = 8 bytes.
    buffer.Copy(source, 1, 5, 3);
    EXPECT_EQ(Bytes(buffer), "hXYl!123");

    Buffer copy(buffer);
    EXPECT_EQ(Bytes(copy), Bytes(buffer));
    EXPECT_NE(copy._data, buffer._data);
}

TEST(BufferTest, CopyFromTooShortSourceThrowsAfterGrowing)
{
    Buffer target(2);
    Buffer source;
    source.Copy("ab", 2);
    try {
        // Five bytes from offset 1 are more than the 2-byte source has. The target grows to 0 + 5
        // before the source is checked and isn't shrunk back after the throw.
        target.Copy(source, 1, 0, 5);
        FAIL() << "no exception";
    } catch (IndexOutOfRangeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Out Of Range");
    }
    EXPECT_EQ(target._size, 5);
}

TEST(BufferTest, Utf8DecodeStopsAtFirstZeroByte)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    // The explicit length 6 keeps the bytes after the zero in the string; built from the bare
    // literal it would end at "abc" and repeat the first case.
    for (Case const& c : std::vector<Case>{{"abc", "abc"}, {std::string("abc\0ef", 6), "abc"}, {"", ""}}) {
        Buffer buffer;
        if (!c.bytes.empty())
            buffer.Copy(c.bytes.data(), static_cast<int>(c.bytes.size()));
        FixedString text = buffer.Utf8Decode();
        EXPECT_FALSE(text.IsNull());
        EXPECT_EQ(Qorva::Test::Text(text), c.text);
    }
}

TEST(SocketBufferTest, WindowPastTheBufferIsRefused)
{
    // 1 + 4 = 5 runs past the 4-byte block, while 1 + 3 = 4 ends exactly at its end and is
    // accepted.
    EXPECT_THROW(SocketBuffer(MakeBuffer("abcd"), 4, 1), IndexOutOfRangeException);
    SocketBuffer window(MakeBuffer("abcd"), 3, 1);
    EXPECT_EQ(window._pos, 1);
    EXPECT_EQ(window._dataLength, 3);
}

TEST(SocketBufferChainTest, ConsumeBytesKeepsTheTotal)
{
    struct Case
    {
        int count;
        int buffersLeft;
        int total;
        std::string rest;
    };
    // Two buffers "abc" and "de".
    std::vector<Case> cases = {
        {0, 2, 5, "abcde"}, {-3, 2, 5, "abcde"},
        {2, 2, 3, "cde"},   {3, 1, 2, "de"}, // exactly the front buffer: it leaves at once
        {4, 1, 1, "e"},     {5, 0, 0, ""},
    };
    for (Case const& c : cases) {
        SocketBufferChain chain;
        Fill(chain, {"abc", "de"});
        // Zero and negative counts change nothing. A count of 4 takes all 3 bytes of "abc" and 1
        // of "de", leaving one buffer with "e"; 5 empties the chain without an exception.
        chain.ConsumeBytes(c.count);
        EXPECT_EQ(chain.GetBufferCount(), c.buffersLeft) << c.count;
        EXPECT_EQ(chain.GetTotalDataUnconsumed(), c.total) << c.count;
        EXPECT_EQ(Drain(chain), c.rest) << c.count;
    }
}

TEST(SocketBufferChainTest, ConsumingMoreThanHeldEmptiesLogsAndThrows)
{
    Qorva::Test::ScopedStaticState state;
    SocketBufferChain chain;
    Fill(chain, {"abc"});
    // The 3 bytes held are consumed before the throw, so the chain ends up empty; the log still
    // shows the 7 asked for, not the 4 left over.
    EXPECT_THROW(chain.ConsumeBytes(7), IndexOutOfRangeException);
    EXPECT_EQ(chain.GetBufferCount(), 0);
    EXPECT_EQ(chain.GetTotalDataUnconsumed(), 0);
    EXPECT_TRUE(state.Trace().Contains("[ERROR] SocketBufferChain::ConsumeBytes(int bytes) with empty list.\n"));
    EXPECT_TRUE(state.Trace().Contains("bytes=7 _totalDataUnconsumed=0"));
}

TEST(SocketBufferChainTest, GetByteReturnsEveryValueAndMinusOneWhenEmpty)
{
    SocketBufferChain chain;
    EXPECT_EQ(chain.GetByte(), -1);
    // 0xff must come back as 255: widened as a signed char it would be -1, the same as the end of
    // the chain.
    Fill(chain, {std::string("\xff\x00", 2), "", "z"});
    EXPECT_EQ(chain.GetByte(), 255);
    EXPECT_EQ(chain.GetByte(), 0);
    // The empty buffer in the middle is stepped over, not read.
    EXPECT_EQ(chain.GetByte(), 'z');
    EXPECT_EQ(chain.GetByte(), -1);
    EXPECT_EQ(chain.GetTotalDataUnconsumed(), 0);
    EXPECT_EQ(chain.GetFront(), nullptr);
}

TEST(SocketBufferChainTest, WindowsCountOnlyTheirUnconsumedBytes)
{
    SocketBufferChain chain;
    // An 8-byte block of which bytes 0..3 are filled, read from position 0 (as the HTTP reader does),
    // then a window that starts one byte in.
    Buffer* block = new Buffer(8);
    block->Copy("data", 0, 4);
    chain.AppendBuffer(new SocketBuffer(block, 4, 0));
    SocketBuffer* second = new SocketBuffer(MakeBuffer("xyz"));
    second->_pos = 1;
    chain.AppendBuffer(second);
    EXPECT_EQ(chain.GetTotalDataUnconsumed(), 6);
    EXPECT_EQ(Drain(chain), "datayz");

    SocketBufferChain whole(MakeBuffer("abcdef"), 4);
    EXPECT_EQ(whole.GetTotalDataUnconsumed(), 4);
    EXPECT_EQ(Drain(whole), "abcd");
}

TEST(SocketBufferChainTest, FullBufferConcatenatesWholeBlocks)
{
    SocketBufferChain empty;
    // An empty chain gives a block of size 0, not null, and the caller has to delete it like any
    // other result.
    Buffer* none = empty.GetFullBuffer();
    EXPECT_EQ(none->_size, 0);
    delete none;

    SocketBufferChain chain;
    Buffer* block = new Buffer(8192);
    block->Copy("0123456789", 0, 10);
    chain.AppendBuffer(new SocketBuffer(block, 10, 0));
    Fill(chain, {"ab"});
    // Consuming part of the front block doesn't affect GetFullBuffer, which copies blocks from
    // their first byte, unfilled tails included: 8192 + 2 = 8194. Decoding then stops at the zero
    // after the tenth digit, so "ab" isn't part of the text.
    chain.ConsumeBytes(3);
    Buffer* full = chain.GetFullBuffer();
    EXPECT_EQ(full->_size, 8194);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(full->_data), 10), "0123456789");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(full->_data) + 8192, 2), "ab");
    EXPECT_EQ(full->Utf8Decode().GetLength(), 10);
    delete full;
}

TEST(SocketBufferChainTest, ClaimMovesEverythingAndTheDonorStillWorks)
{
    SocketBufferChain donor;
    Fill(donor, {"abc", "de"});
    SocketBufferChain taker;
    Fill(taker, {"old"});
    // Claim replaces what the taker held: the total is 3 + 2 = 5, without the 3 bytes of "old".
    taker.Claim(donor);
    EXPECT_EQ(taker.GetTotalDataUnconsumed(), 5);
    EXPECT_EQ(donor.GetTotalDataUnconsumed(), 0);
    EXPECT_EQ(donor.GetBufferCount(), 0);
    Fill(donor, {"new"});
    EXPECT_EQ(Drain(donor), "new");
    EXPECT_EQ(Drain(taker), "abcde");

    taker.AppendBuffer(new SocketBuffer(MakeBuffer("q")));
    taker.Clear();
    EXPECT_EQ(taker.GetTotalDataUnconsumed(), 0);
    EXPECT_EQ(taker.GetByte(), -1);
}

TEST(SocketBufferChainTest, AppendingNullThrows)
{
    SocketBufferChain chain;
    EXPECT_THROW(chain.AppendBuffer(static_cast<SocketBuffer*>(nullptr)), NullPtrException);
}

} // namespace
} // namespace Qorva
