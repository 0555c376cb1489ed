// The steps both performance-log formats share: the document's fixed texts, a reader that walks
// the document's pieces (texts and temporary files) in order, the deflate stream both formats
// compress with, and the staged output files that appear under their names only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Compression/ZlibStream.h"
#include "Core/IO/StagedFile.h"
#include "Core/Strings/IString.h"

namespace Qorva {

class ChunkPipe;
class File;
class PLogFailure;

namespace PLogDocument {

inline constexpr char Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
inline constexpr char Closing[] = "</entries>\n</plog>\n";
inline constexpr char CopyComment[] =
    "<!-- This is an uncompressed copy of the xml data embedded into the qorva file. -->\n";

// Error line: the step, the path and the system error ("... failed with error 28 (No space left
// on device).").
void LogSystemError(char const* step, IString const& path, int error);

} // namespace PLogDocument

class PLogDocumentReader
{
public:
    // Texts and temporary files in document order; each file is read from its beginning. A
    // file's retry line is logged when it yields nothing at first although it is not empty.
    void AddText(std::string text);
    void AddFile(File& file, char const* retryLine, char const* doneLine);

    // Up to `size` bytes: their count, 0 at the end of the last piece, -1 after a failed read
    // (logged).
    int Read(unsigned char* buffer, int size);
    int64_t BytesRead() const { return _bytesRead; }

private:
    struct Piece
    {
        std::string text;
        File* file;
        char const* retryLine;
        char const* doneLine;
    };
    int ReadFile(Piece& piece, unsigned char* buffer, int size);
    void NextPiece();

    std::vector<Piece> _pieces;
    size_t _current = 0;
    size_t _textOffset = 0;
    bool _fileStarted = false;
    int64_t _fileSize = 0;
    int64_t _fileRead = 0;
    int _zeroReads = 0;
    int64_t _bytesRead = 0;
};

// A deflate stream (zlib or gzip wrapper, default level, 32 KiB window) that compresses straight
// into a pipe, whose sink takes the stream on its own thread and logs its own failure.
class PLogDeflater
{
public:
    static constexpr int ZlibWindowBits = 15;
    static constexpr int GzipWindowBits = 31;
    // Input pieces: the deflater, not the reads, sets the pace, and fewer calls cost less.
    static constexpr int InputPieceSize = 1048576;

    PLogDeflater(int windowBits, ChunkPipe& output);

    // 0, or zlib's code (logged with the format).
    int Start(char const* failureFormat);
    bool Add(unsigned char const* data, int count);
    bool Finish();
    // Of the uncompressed bytes, after Finish (the zlib wrapper's trailer).
    uint32_t Adler() const { return _adler; }
    int64_t Produced() const { return _produced; }

private:
    bool Run(int flush);

    int _windowBits;
    ChunkPipe& _output;
    DeflateStream _stream;
    uint32_t _adler;
    int64_t _produced;
};

// Everything the reader gives, through the deflater, in input pieces of PLogDeflater's size;
// false after a failed read or write (logged), true once the stream is finished. The pipe is
// then still to be finished.
bool DeflateDocument(PLogDocumentReader& reader, PLogDeflater& deflater);
// Creates the staged log; false after Error lines that name the file and the system error, which
// `failure` keeps.
bool CreateStagedLog(StagedFile& log, PLogFailure& failure);
// Creates the staged log, writes the header and then the body file from its beginning, syncs and
// closes it; false after Error lines that name the step and the system error, which `failure`
// keeps. Not yet published.
bool WriteStagedLog(StagedFile& log, IString const& header, File& body, PLogFailure& failure);
// Everything the reader gives, into the staged file; 0, -1 for a failed read (logged), or the
// system error of the failed write (not logged).
int CopyDocument(PLogDocumentReader& reader, StagedFile& target, int bufferSize);

} // namespace Qorva
