// The uploader's steps for each file: its preparation, its fragments (each read while the one
// before is on the wire) and its completion.
#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/string_span.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "WebServices/UploaderReplies.h"
#include "WebServices/UploaderWebService.h"
#include "WebServices/WebServiceAddress.h"

namespace Qorva {

namespace {

// Sends the manifest's files one at a time: a JSON request announces a file and brings back its
// FileId, binary posts carry its bytes in numbered fragments, and a last JSON request completes it
// and moves _fileIndex on. Two buffers take turns, so the next fragment is read while the current
// one is posted. _retryCount ties the steps together: at 0 a fragment step takes new bytes, above
// 0 it posts the same buffer again. A failed request leaves its own step in _state (3, 4 or 5),
// unless a refusal ends the upload.
StaticString const g_postBinaryHeader("Content-Type: application/octet-stream\r\nAccept: application/json\r\n");
StaticString const g_fileId("FileId");

// The entry's source could not be opened or read whole: the entry and the manifest say so.
void NoteUnreadable(ZelvanManifest& manifest, ZelvanManifest::ManifestFile& entry, char const* step,
                    std::string const& cause)
{
    entry.NoteUnreadableSource(step, cause);
    // The manifest keeps the first failure only; a later one is noted on its own entry.
    if (manifest._unreadableSource.empty())
        manifest._unreadableSource = entry.SourceFailure();
}

} // namespace

// Announces the entry at _fileIndex, then gets its source ready at byte 0. False covers both a
// failed try and an upload that has ended.
bool UploaderWebService::InternalPrepareToSendFile()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Preparing to send file {0,s}...", FormatArgs(entry->_storedName));
    NeverNullTransferable<Json> request(Json::GetRootNode().Release());
    NeverNull<Json> root(request);
    root->AddChildPropertyString("Session", _sessionId);
    root->AddChildPropertyString("Filename", entry->_storedName);
    root->AddChildPropertyString("FileType", ZelvanManifest::FileTypeToString(entry->_fileType));
    // ReadFragment holds the source to this same length, neither reading past it nor accepting
    // less.
    root->AddChildPropertyInt("FileSize", entry->_length);
    root->AddChildPropertyBool("IsCompressed", entry->IsCompressed());
    root->AddChildPropertyString("Integrity", entry->_integrity);
    CanBeNullTransfer<Json> result = InternalPostRequest("/prepareForFileUpload", *root, String());
    if (result.IsNull()) {
        ++_retryCount;
        // Set before EndWhenRefused, which puts -1 here after a refusal; in the other order the -1
        // would be lost.
        _state = 3;
        XTrace::Error("Uploader prepare for file upload request failed.");
        EndWhenRefused();
        return false;
    }
    std::unique_ptr<Json> reply(result.Release());
    _state = 0;
    // Needed for more than the back-off: with a count left over from a retried preparation, the
    // first fragment step would skip its read and post whatever the buffer held before.
    ResetRetries();
    Json* fileId = UploaderReplyMember(*reply, "FileId", Json::TypeString);
    if (fileId == nullptr) {
        XTrace::Error("Uploader web service Prepare for File Upload response missing FileId field..");
        return EndOnReply(UploaderUnexpectedReply);
    }
    _fileId = fileId->_stringValue;
    // The encoded form goes into the fragments' query string; JSON bodies carry _fileId as it
    // came.
    UrlEncoding::UrlEncode(_fileId, _fileIdEncoded);
    // No read of another attempt may still run on the stream being replaced.
    _readAhead.Finish();
    _ownedFile.Close();
    // A stream from the entry is rewound and used; without one the source path is opened in
    // _ownedFile, which the uploader closes itself.
    _openFile = entry->GetFileStream();
    if (_openFile != nullptr) {
        _openFile->SeekToBeginningOfFile();
    } else if (_ownedFile.OpenReadOnlyUnbufferedFile(entry->SourcePath()) == 0) {
        _openFile = &_ownedFile;
    } else {
        NoteUnreadable(*_manifest, *entry, "opened", _ownedFile.OpenFailure());
        XTrace::Error("IO Error opening manifest file for reading!");
        return FailOnSource();
    }
    // Sequence and byte count start again for each file, while _totalSent runs on across the whole
    // manifest.
    _sequence = 0;
    _fileBytesSent = 0;
    return true;
}

// With 65536-byte fragments, an entry of 150000 bytes is read as 65536, 65536 and 18928. The first
// read is made here; the later ones were started by the call before and are only collected.
bool UploaderWebService::ReadFragment()
{
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    // Never past the entry's length: a file that grew after its preparation would otherwise
    // send more than the size and integrity the service was told.
    int const wanted = static_cast<int>(std::min<int64_t>(_fragmentSize, entry->_length - _fileBytesSent));
    int read = 0;
    // Cleared so that an old error is not taken for this read's; a failure that leaves it at 0 is
    // described as EIO.
    errno = 0;
    if (_readAhead.Pending()) {
        // Started for exactly these bytes when the fragment before was taken.
        read = _readAhead.Finish();
        // Swapping the pointers saves a copy: the filled spare becomes the buffer to post, and the
        // one already accepted becomes the spare for the next read.
        std::swap(_fragmentBuffer._data, _nextFragment._data);
        std::swap(_fragmentBuffer._size, _nextFragment._size);
    } else {
        read = ReadFully(*_openFile, _fragmentBuffer.GetData(), wanted);
    }
    if (read < 0) {
        NoteUnreadable(*_manifest, *entry, "read", DescribeFileError(errno != 0 ? errno : EIO));
        XTrace::Error("IO Error reading manifest file for uploading.");
        return false;
    }
    _bytesInBuffer = read;
    // Both totals count bytes when they are read, so posting a fragment again does not count it
    // twice.
    _fileBytesSent += _bytesInBuffer;
    _totalSent += _bytesInBuffer;
    // For an entry of 100000 bytes whose source now holds 70000, the second read wants 34464 and
    // gets 4464, and the note says it ended after 70000 of 100000.
    if (_bytesInBuffer < wanted) {
        // A source that shrank after its preparation can never reach the promised length.
        NoteUnreadable(*_manifest, *entry, "read to its end",
                       "it ended after " + std::to_string(_fileBytesSent) + " of the " +
                           std::to_string(entry->_length) + " bytes it held when the upload was prepared");
        return false;
    }
    // The next fragment is read while this one is on the wire and with the service; a retry
    // sends this buffer again and leaves the read alone.
    int64_t const left = entry->_length - _fileBytesSent;
    // The last fragment starts no read, so none is pending when the file is completed and closed.
    if (left > 0)
        _readAhead.Start(*_openFile, _nextFragment.GetData(), static_cast<int>(std::min<int64_t>(_fragmentSize, left)));
    return true;
}

bool UploaderWebService::InternalUploadFileFragment()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Sending fragment {0,n} of file {1,s}...", FormatArgs(_sequence, entry->_storedName));
    // Only a first try takes new bytes. On a retry the buffer, its length and _sequence are still
    // those of the failed post.
    if (_retryCount == 0 && !ReadFragment())
        return FailOnSource();
    if (_bytesInBuffer == 0) {
        XTrace::Error("No bytes in the buffer to send up.  retryCount={0,n}", FormatArgs(_retryCount));
        XTrace::Error("Uploader UploadFileFragment request failed.");
        // Nothing was posted, so the cause is set here; otherwise the one from an earlier request
        // would be reported.
        _lastCause = String("no bytes of the file were read to send");
        _lastRefused = false;
        return false;
    }
    FixedString path("/uploadFileFragment?Session={0,s}&FileId={1,s}&Sequence={2,n}",
                     FormatArgs(_sessionIdEncoded, _fileIdEncoded, _sequence));
    Http::Session& session = SessionFor(AddressForPath(_baseUrl, string_span(path).std_view()));
    // The session is shared with the JSON requests, so each request sets its own headers, and the
    // longer-lived timeout is put back after the post.
    session._customHeaders = g_postBinaryHeader;
    session._timeoutSeconds = _fragmentTimeoutSeconds;
    Http::WebResult result;
    result._bodyUnused = true;
    // The byte count is passed separately because a file's last fragment may fill only part of the
    // buffer.
    session.Post(result, _fragmentBuffer, _bytesInBuffer, StaticString::EmptyString);
    session._timeoutSeconds = _jsonTimeoutSeconds;
    NoteConnection(result);
    if (result._status == 200) {
        ++_sequence;
        ResetRetries();
        // All bytes have been read and the fragment holding the last of them was just accepted, so
        // the file can be completed.
        if (_fileBytesSent >= entry->_length) {
            _state = 5;
            _fileBytesSent = 0;
        }
        _callback->OnUploaderWebServiceProgress(_totalSent, _totalSize);
        return true;
    }
    XTrace::Error("Server error response: {0,n} {1,s}",
                  FormatArgs(result._status, ResultBodyForTrace(result)));
    ++_retryCount;
    _state = 4;
    XTrace::Error("Uploader UploadFileFragment request failed.");
    EndWhenRefused();
    return false;
}

// Only a 200 moves on to the next file; after a failure _fileIndex and the open source stay as
// they are for the next try.
bool UploaderWebService::InternalFileUploadComplete()
{
    QORVA_FRAME();
    ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
    XTrace::Info("Finished sending file {0,s}.", FormatArgs(entry->_storedName));
    NeverNullTransferable<Json> request(Json::GetRootNode().Release());
    NeverNull<Json> root(request);
    root->AddChildPropertyString("Session", _sessionId);
    root->AddChildPropertyString(g_fileId, _fileId);
    if (InternalPostRequestNoResponse("/fileUploadComplete", *root) == 200) {
        _state = 3;
        ResetRetries();
        entry->ReleaseFileStream();
        ++_fileIndex;
        _ownedFile.Close();
        // It may point to the stream just released or to the file just closed.
        _openFile = nullptr;
        return true;
    }
    ++_retryCount;
    _state = 5;
    XTrace::Error("Uploader sending upload complete request failed.");
    EndWhenRefused();
    return false;
}

} // namespace Qorva
