/*
 * Presents an ordered list of texts and temporary files as one byte stream and sends it either
 * through zlib into a pipe or unchanged into a staged file. DeflateDocument and CopyDocument both
 * pull from a PLogDocumentReader until it answers 0; the first pushes each buffer into a
 * PLogDeflater, which compresses into the pipe's chunks. A reader passes over its pieces once and
 * moves the position of the files it is given, so another pass needs a new reader after the first
 * is done. A deflater needs Start before Add, and its Adler value is set only by a successful
 * Finish.
 */
#include "FileFormats/Zelvan/PLogDocument.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Threading/ChunkPipe.h"
#include "FileFormats/Zelvan/PLogFailure.h"

namespace Qorva {

namespace {

// A non-empty file that keeps yielding nothing is given a few more reads, never an endless loop.
int const MaxZeroReads = 3;
unsigned const OutputMode = 0664;

} // namespace

void PLogDocument::LogSystemError(char const* step, IString const& path, int error)
{
    char buffer[256];
    // The GNU strerror_r may answer with a constant text instead of filling the buffer.
    String reason(strerror_r(error, buffer, sizeof buffer));
    XTrace::Error("{0,s} '{1,s}' failed with error {2,n} ({3,s}).", FormatArgs(String(step), path, error, reason));
}

void PLogDocumentReader::AddText(std::string text)
{
    // The null file pointer marks a text piece; Read chooses by it.
    _pieces.push_back(Piece{std::move(text), nullptr, nullptr, nullptr});
}

void PLogDocumentReader::AddFile(File& file, char const* retryLine, char const* doneLine)
{
    _pieces.push_back(Piece{std::string(), &file, retryLine, doneLine});
}

void PLogDocumentReader::NextPiece()
{
    // The file's size and read count are not reset here, because ReadFile sets both when it first
    // meets a file.
    ++_current;
    _textOffset = 0;
    _fileStarted = false;
    _zeroReads = 0;
}

int PLogDocumentReader::Read(unsigned char* buffer, int size)
{
    // A piece that yields 0 is used up or empty, so the loop moves on and 0 reaches the caller
    // only after the last piece. The size must be above zero: a zero size would make a text look
    // used up and skip it.
    while (_current < _pieces.size())
    {
        Piece& piece = _pieces[_current];
        int count = 0;
        if (piece.file != nullptr)
            count = ReadFile(piece, buffer, size);
        else if (_textOffset < piece.text.size())
        {
            // A text of 100 bytes read with size 64 gives 64, then 36; the next call finds the
            // offset at the end and moves on.
            count = static_cast<int>(std::min(piece.text.size() - _textOffset, static_cast<size_t>(size)));
            std::memcpy(buffer, piece.text.data() + _textOffset, static_cast<size_t>(count));
            _textOffset += static_cast<size_t>(count);
        }
        if (count < 0)
            return -1;
        if (count > 0)
        {
            _bytesRead += count;
            return count;
        }
        NextPiece();
    }
    return 0;
}

int PLogDocumentReader::ReadFile(Piece& piece, unsigned char* buffer, int size)
{
    if (!_fileStarted)
    {
        _fileStarted = true;
        _fileSize = piece.file->GetFileSize();
        _fileRead = 0;
        piece.file->SeekToBeginningOfFile();
    }
    for (;;)
    {
        int count = 0;
        if (piece.file->ReadBinary(buffer, size, count) != 0)
        {
            XTrace::Error("Error Reading from temp file.");
            return -1;
        }
        if (count > 0)
        {
            _fileRead += count;
            return count;
        }
        // Starting over is allowed only while nothing was delivered, since a later rewind would
        // repeat bytes the caller already has. Three empty reads are retried and the fourth fails.
        // An empty file skips this and ends normally below.
        if (_fileRead == 0 && _fileSize > 0)
        {
            if (++_zeroReads > MaxZeroReads)
            {
                XTrace::Error("Error Reading from temp file.");
                return -1;
            }
            XTrace::Info(piece.retryLine);
            piece.file->SeekToBeginningOfFile();
            continue;
        }
        // A file that ends early lost part of the document: never build a log from it.
        if (_fileRead != _fileSize)
        {
            XTrace::Error("Error Reading from temp file.");
            return -1;
        }
        if (piece.doneLine != nullptr)
            XTrace::Info(piece.doneLine);
        return 0;
    }
}

PLogDeflater::PLogDeflater(int windowBits, ChunkPipe& output)
    : _windowBits(windowBits), _output(output), _adler(0), _produced(0)
{
}

int PLogDeflater::Start(char const* failureFormat)
{
    int rc = deflateInit2(_stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, _windowBits, 8, Z_DEFAULT_STRATEGY);
    // Started can refuse even when zlib's code is 0; -1 then keeps the result nonzero.
    return _stream.Started(rc, failureFormat) ? 0 : (rc != 0 ? rc : -1);
}

bool PLogDeflater::Run(int flush)
{
    int rc;
    // A completely filled chunk may mean that deflate holds more output, so it is called again;
    // space left over means all input was taken. Z_FINISH must also go on until Z_STREAM_END, or
    // the trailer would be missing.
    do
    {
        // The stream is compressed into the pipe's own chunk: no copy between the two threads.
        size_t room = 0;
        unsigned char* target = _output.Room(room);
        if (target == nullptr)
            return false;
        // The room is a size_t but zlib counts in uInt, so a larger room is offered only in part.
        uInt given = static_cast<uInt>(std::min<size_t>(room, std::numeric_limits<uInt>::max()));
        _stream->next_out = target;
        _stream->avail_out = given;
        rc = deflate(_stream.get(), flush);
        // Z_BUF_ERROR is no failure here: it only says that an extra call after an exactly filled
        // chunk had nothing to do.
        if (rc == Z_STREAM_ERROR)
        {
            XTrace::Error("Error zlib deflate() failed.  Error={0,n}", FormatArgs(rc));
            return false;
        }
        size_t have = given - _stream->avail_out;
        _produced += static_cast<int64_t>(have);
        if (!_output.Commit(have))
            return false;
    } while (_stream->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
}

bool PLogDeflater::Add(unsigned char const* data, int count)
{
    // zlib declares the input pointer non-const but does not write through it. Run takes all the
    // input before it returns true, so the caller may then reuse the buffer.
    _stream->next_in = const_cast<unsigned char*>(data);
    _stream->avail_in = static_cast<uInt>(count);
    return Run(Z_NO_FLUSH);
}

bool PLogDeflater::Finish()
{
    _stream->next_in = nullptr;
    _stream->avail_in = 0;
    if (!Run(Z_FINISH))
        return false;
    // With the gzip wrapper zlib keeps a CRC-32 in this field, so the value is an Adler-32 only
    // for the zlib wrapper.
    _adler = static_cast<uint32_t>(_stream->adler);
    return true;
}

bool DeflateDocument(PLogDocumentReader& reader, PLogDeflater& deflater)
{
    std::vector<unsigned char> input(static_cast<size_t>(PLogDeflater::InputPieceSize));
    for (;;)
    {
        int count = reader.Read(input.data(), PLogDeflater::InputPieceSize);
        if (count < 0)
            return false;
        // An empty document also comes here and still gets a complete stream.
        if (count == 0)
            return deflater.Finish();
        if (!deflater.Add(input.data(), count))
            return false;
    }
}

bool CreateStagedLog(StagedFile& log, PLogFailure& failure)
{
    int error = log.Create(OutputMode);
    if (error == 0)
        return true;
    XTrace::Error("Error Creating qorva file '{0,s}'.", FormatArgs(log.FinalName()));
    failure.System("Creating", log.FinalName(), error);
    return false;
}

bool WriteStagedLog(StagedFile& log, IString const& header, File& body, PLogFailure& failure)
{
    if (!CreateStagedLog(log, failure))
        return false;
    body.SeekToBeginningOfFile();
    // The first error skips the remaining steps and is the one reported.
    int error = log.Write(header);
    if (error == 0)
        error = log.CopyFrom(body);
    if (error == 0)
        error = log.Finish();
    if (error == 0)
        return true;
    failure.System("Writing", log.FinalName(), error);
    return false;
}

int CopyDocument(PLogDocumentReader& reader, StagedFile& target, int bufferSize)
{
    std::vector<unsigned char> input(static_cast<size_t>(bufferSize));
    for (;;)
    {
        int count = reader.Read(input.data(), bufferSize);
        // Passes on both the end (0) and a failed read (-1); a caller can tell the latter from a
        // positive system error, which still has to be logged.
        if (count <= 0)
            return count;
        int error = target.Write(input.data(), static_cast<size_t>(count));
        if (error != 0)
            return error;
    }
}

} // namespace Qorva
