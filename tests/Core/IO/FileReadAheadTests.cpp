// FileReadAhead: a file read in pieces on the reader thread, two buffers taking turns, as the
// upload's hashing and its fragments read it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/IO/File.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

int const Piece = 4096;

class FileReadAheadTest : public ::testing::Test
{
protected:
    // The i / 7 term makes equal places in different pieces differ: byte 0 is 0, but byte 4096 is
    // 585 & 0xFF = 73, as 4096 * 131 adds nothing to the low eight bits. Swapped or repeated
    // pieces would therefore show.
    std::string Bytes(size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        return bytes;
    }

    Qorva::Test::ScopedStaticState _state;
    TemporaryDirectory _dir{"readahead"};
};

TEST_F(FileReadAheadTest, PiecesTakingTurnsAreTheWholeFileAtEverySizeAroundAPiece)
{
    size_t const sizes[] = {0, 1, Piece - 1, Piece, Piece + 1, 3 * Piece, 3 * Piece + 5};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string const path = _dir.File("f" + std::to_string(size));
        std::string const bytes = Bytes(size);
        WriteWholeFile(path, bytes);
        File file;
        ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(path)), 0);
        std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(Piece), std::vector<unsigned char>(Piece)};
        FileReadAhead ahead;
        ahead.Start(file, buffers[0].data(), Piece);
        std::string read;
        // current is the buffer being filled when Finish() is called. Starting the next read into
        // the other one keeps the finished piece untouched while it is appended.
        for (int current = 0;; current = 1 - current) {
            ASSERT_TRUE(ahead.Pending());
            int const count = ahead.Finish();
            EXPECT_FALSE(ahead.Pending());
            ASSERT_GE(count, 0);
            // The next read runs while this piece is taken, into the other buffer.
            ahead.Start(file, buffers[1 - current].data(), Piece);
            read.append(reinterpret_cast<char const*>(buffers[current].data()), static_cast<size_t>(count));
            // A short piece marks the end. A file of exactly 4096 bytes needs a second round,
            // which gives 0. The read started just above is still pending then and is collected
            // after the loop.
            if (count < Piece)
                break;
        }
        EXPECT_EQ(ahead.Finish(), 0);
        EXPECT_EQ(read, bytes);
    }
}

TEST_F(FileReadAheadTest, AFailedReadIsMinusOneAndNoReadIsZero)
{
    std::vector<unsigned char> buffer(Piece);
    FileReadAhead ahead;
    // With nothing started the result is 0, the same as at the end of a file, so only Pending()
    // tells the two apart.
    EXPECT_EQ(ahead.Finish(), 0);
    File closed;
    ahead.Start(closed, buffer.data(), Piece);
    EXPECT_EQ(ahead.Finish(), -1);
    EXPECT_EQ(ReadFully(closed, buffer.data(), Piece), -1);
}

TEST_F(FileReadAheadTest, AReaderGoneWithAReadRunningHasFinishedIt)
{
    std::string const path = _dir.File("f");
    WriteWholeFile(path, Bytes(8 * Piece));
    File file;
    ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(path)), 0);
    std::vector<unsigned char> buffer(8 * Piece);
    {
        // Destroying the reader without Finish() must wait for the read, which still writes into
        // buffer and moves the file's position. Both are declared outside this scope and so
        // outlive it.
        auto ahead = std::make_unique<FileReadAhead>();
        ahead->Start(file, buffer.data(), 8 * Piece);
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Bytes(8 * Piece));
    EXPECT_EQ(file.GetPosition(), 8 * Piece);
}

} // namespace
} // namespace Qorva
