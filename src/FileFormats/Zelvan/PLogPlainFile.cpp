// The plain performance log (".qorva"): the declaration and a start tag carrying the counts, the
// length and the Adler-32 of the zlib stream that follows it and holds the rest of the document;
// beside it, on request, an uncompressed copy of the whole document.
#include <cerrno>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Threading/ChunkPipe.h"
#include "FileFormats/Zelvan/PLogDocument.h"
#include "FileFormats/Zelvan/PLogWriter.h"

namespace Qorva {

namespace {

int const PlainBufferSize = 16384;
unsigned const CopyMode = 0664;

// Pieces 3 to 8: the inventory file, the entries file, the entries still held in memory and the
// closing tags.
void AddDocumentBody(PLogDocumentReader& reader, File& inventory, File& entries, std::string const& held)
{
    reader.AddFile(inventory, "0 Bytes read from machine temp file.  Retrying...",
                   "Machine Device file read into compressor.");
    reader.AddFile(entries, "0 Bytes read from entry temp file.  Retrying...", nullptr);
    reader.AddText(held);
    reader.AddText(PLogDocument::Closing);
}

// Writes the whole uncompressed document under a temporary name beside "{name}.xml".
bool WriteCopy(StagedFile& copy, IString const& tag, File& inventory, File& entries, std::string const& held,
               PLogFailure& failure)
{
    int error = copy.Create(CopyMode);
    if (error != 0)
    {
        XTrace::Error("Error creating qorva.xml copy file.");
        failure.System("Creating the copy", copy.FinalName(), error);
        return false;
    }
    PLogDocumentReader reader;
    reader.AddText(std::string(PLogDocument::Declaration) + PLogDocument::CopyComment +
                   std::string(tag.GetPtr(), static_cast<size_t>(tag.GetLength())));
    AddDocumentBody(reader, inventory, entries, held);
    error = CopyDocument(reader, copy, PlainBufferSize);
    if (error == 0)
        error = copy.Finish();
    if (error == 0)
        return true;
    if (error > 0)
        failure.System("Writing the copy", copy.FinalName(), error);
    return false;
}

} // namespace

int PLogWriter::InternalCompressToFile(IString const& fileName, bool uncompressedCopy)
{
    if (!PrepareBuild())
        return -1;
    if (_machineDeviceFile.GetIoMode() == File::ModeNeverOpened || _machineDeviceFile._backEnd == nullptr)
    {
        XTrace::Error("Failed to finalize qorva file because Machine/Device Temp File is not open.");
        return -1;
    }
    int utcOffset = DateTime::GetUtcOffsetMinutes();

    File compressed;
    if (CreateBuildFile(compressed, _buildFolder, &_temporaryFolderRefused) != 0)
    {
        int const error = errno;
        XTrace::Error("Error creating compressed temp file.");
        _failure.System("Creating", compressed.GetName(), error);
        return -1;
    }
    XTrace::Info("Machine Device Temporary File is {0,u64} bytes.", FormatArgs(_machineDeviceFile.GetFileSize()));

    // The compressed stream is written on the pipe's thread while the next piece is compressed.
    // A temporary folder that fills up under it hands the stream to the log's folder.
    int64_t written = 0;
    ChunkPipe pipe(
        [this, &compressed, &written](unsigned char const* data, size_t count) {
            if (compressed.Write(data, static_cast<int>(count)) == 0) {
                written += static_cast<int64_t>(count);
                return true;
            }
            int error = errno;
            if (MoveBuildFile(compressed, written, error, true)) {
                if (compressed.Write(data, static_cast<int>(count)) == 0) {
                    written += static_cast<int64_t>(count);
                    return true;
                }
                error = errno;
            } else if (TemporaryFolderIsFull(error) && errno != error) {
                // The log's folder could not take the stream either: its own cause is the one said.
                error = errno;
            }
            XTrace::Error("Error Writing to compressed temp file.");
            _failure.System("Writing", compressed.GetName(), error);
            return false;
        },
        string_span(fileName).std_str());
    PLogDeflater deflater(PLogDeflater::ZlibWindowBits, pipe);
    int rc = deflater.Start("Error zlib defalteInit() failed.  Error={0,n}");
    if (rc != 0)
        return rc;
    PLogDocumentReader body;
    std::string const held = HeldText();
    AddDocumentBody(body, _machineDeviceFile, _entriesFile, held);
    if (!DeflateDocument(body, deflater) || !pipe.Finish())
        return -1;

    StringCat tag(512);
    tag.Append("<plog version=\"{0,u}\"", FormatArgs(FormatMinorVersion));
    AppendCommonAttributes(tag);
    tag.Append(" machineCount=\"{0,u}\" deviceCount=\"{1,u}\" entryCount=\"{2,u}\" binaryLen=\"{3,u64}\" ",
               FormatArgs(_machineCount, _deviceCount, static_cast<uint32_t>(_entryCount.load()),
                          static_cast<uint64_t>(deflater.Produced())));
    tag.Append("adler32=\"{0,u}\" utcOffset=\"{1,n}\">\n", FormatArgs(deflater.Adler(), utcOffset));

    StagedFile copy(String(FixedString("{0,s}.xml", FormatArgs(fileName))));
    if (uncompressedCopy && !WriteCopy(copy, tag, _machineDeviceFile, _entriesFile, held, _failure))
        return -1;
    StagedFile log(fileName);
    StringCat header(static_cast<int>(sizeof PLogDocument::Declaration) + tag.GetLength());
    header.Append(PLogDocument::Declaration);
    header.Append(tag);
    if (!WriteStagedLog(log, header, compressed, _failure))
        return -1;

    // The copy goes first: a log in place always has the copy that was asked for beside it.
    if (uncompressedCopy)
    {
        int error = copy.Publish(false);
        if (error != 0)
        {
            _failure.System("Renaming the copy to", copy.FinalName(), error);
            return -1;
        }
    }
    int error = log.Publish(false);
    if (error != 0)
    {
        _failure.System("Renaming the log to", log.FinalName(), error);
        if (uncompressedCopy)
            File::Delete(copy.FinalName());
        return -1;
    }
    return 0;
}

} // namespace Qorva
