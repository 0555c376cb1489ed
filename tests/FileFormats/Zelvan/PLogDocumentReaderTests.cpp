// The document reader's zero-byte rule: a temporary file that is not empty yet yields nothing at
// first is read again from its beginning, a bounded number of times.
#include <algorithm>

#include <gtest/gtest.h>

#include "Core/IO/File.h"
#include "FileFormats/Zelvan/PLogDocument.h"
#include "Support/CapturingTrace.h"

namespace Qorva::Test {
namespace {

// A file back end holding `bytes` that answers its first `emptyReads` reads with nothing.
class HesitantFile : public FileBase
{
public:
    HesitantFile(std::string bytes, int emptyReads) : _bytes(std::move(bytes)), _emptyReads(emptyReads) {}
    int Close() override { return StateClosed; }
    int64_t GetFileSize() override { return static_cast<int64_t>(_bytes.size()); }
    int64_t GetPosition() override { return static_cast<int64_t>(_position); }
    // Leaves the count of empty reads alone, so a reader that starts again from the beginning can
    // meet another empty answer.
    void SeekToPosition(int64_t position) override { _position = static_cast<size_t>(position); }
    bool IsEndOfFile() override { return _position == _bytes.size(); }
    int WriteBinary(void const*, int) override { return -1; }
    int ReadBinary(void* buffer, int size, int& count) override
    {
        count = 0;
        // Reports success with no bytes while the size is not zero and the end is not reached,
        // which is the state the retry rule looks for.
        if (_emptyReads > 0)
        {
            --_emptyReads;
            return 0;
        }
        // Capped at what is left, so a read at the end gives 0 bytes.
        count = static_cast<int>(std::min(_bytes.size() - _position, static_cast<size_t>(size)));
        std::copy_n(_bytes.data() + _position, count, static_cast<char*>(buffer));
        _position += static_cast<size_t>(count);
        return 0;
    }

private:
    std::string _bytes;
    int _emptyReads;
    size_t _position = 0;
};

TEST(PLogDocumentReaderTest, ANonEmptyFileYieldingNothingIsRetriedABoundedNumberOfTimes)
{
    struct Case
    {
        int emptyReads;
        bool read;
        int retryLines;
    };
    // Three retries are the limit. With 3 empty reads the fourth attempt gets the data; with 4 the
    // last retry is empty too and the read fails, and 1000 logs no more retries than that.
    Case const cases[] = {{0, true, 0}, {1, true, 1}, {3, true, 3}, {4, false, 3}, {1000, false, 3}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.emptyReads);
        ScopedStaticState state;
        File file;
        file._backEnd = new HesitantFile("<entry/>\n", c.emptyReads);
        PLogDocumentReader reader;
        reader.AddText("<entries>\n");
        reader.AddFile(file, "0 Bytes read from entry temp file.  Retrying...", nullptr);
        reader.AddText("</entries>\n");
        std::string document;
        // Smaller than each of the three pieces, so every piece takes several reads to deliver.
        char buffer[4];
        int count;
        while ((count = reader.Read(reinterpret_cast<unsigned char*>(buffer), sizeof buffer)) > 0)
            document.append(buffer, static_cast<size_t>(count));
        // The loop ends on 0 for a complete document or on a negative count for a failure, so the
        // last count tells them apart.
        EXPECT_EQ(count == 0, c.read);
        if (c.read)
        {
            EXPECT_EQ(document, "<entries>\n<entry/>\n</entries>\n");
        }
        std::vector<std::string> lines = state.Trace().Texts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[INFO ] 0 Bytes read from entry temp file.  Retrying..."),
                  c.retryLines);
        // The error line must appear exactly when the retries run out, and not after a retry that
        // worked.
        EXPECT_EQ(state.Trace().Contains("[ERROR] Error Reading from temp file."), !c.read);
    }
}

} // namespace
} // namespace Qorva::Test
