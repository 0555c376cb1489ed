// PLogWriter: the performance-log writer of one collection session. It keeps the document in two
// temporary files while the session runs and, at the end, builds the plain (".qorva") or the
// encrypted (".zelvan") log from them on its own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/DescriptorReserve.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Zelvan/PLogFailure.h"
#include "FileFormats/Zelvan/PLogKeptData.h"
#include "TargetFramework/Messaging/PollResultSinks.h"

namespace Qorva {

class Device;
class IString;
class Machine;
class NetworkInterface;
class PLogEntryBase;
class PLogQueue;
class PLogWriterWriteMessage;
class RsaKey;
class TargetManager;

class PLogWriter : public IPLogWriterInvalidation
{
public:
    static constexpr uint32_t FormatMinorVersion = 21;

    // Starts the writer thread.
    PLogWriter();
    // Ends the writer thread if Close has not (messages still queued are not run); the owner
    // calls Close first.
    ~PLogWriter() override;

    PLogWriter(PLogWriter const&) = delete;
    PLogWriter& operator=(PLogWriter const&) = delete;

    // Before BeginSession. The objects are borrowed: their targets own them.
    void AddMachine(NeverNull<Machine> const& machine);
    void AddDevice(NeverNull<Device> const& device);
    void AddNetworkInterface(NeverNull<NetworkInterface> const& networkInterface);

    // The descriptors the build opens at once besides the entries file: the inventory file (made
    // again when it changed, or made only then when the session could not make it), the
    // compressed stream of the plain format, and the staged log or its uncompressed copy.
    static constexpr int BuildDescriptors = 3;

    // Makes the machine names unique (on the calling thread, so that the names the session shows
    // are the ones written), creates the entries file, holds BuildDescriptors descriptors until
    // the build or the cancel, and queues the first flush. 0, or the errno of what failed (EMFILE
    // when the open-file limit leaves too few), with nothing made then. No start: now, local.
    int BeginSession(NeverNull<TargetManager> const& manager, bool includeApps, CanBeNull<DateTime> const& start);
    // Renders the entry's element on the calling thread and queues it; raises the log's latest
    // local time and the posted-entry count. Keeps no reference to the entry.
    void WriteEntry(NeverNull<TargetManager> const& manager, NeverNull<PLogEntryBase> const& entry);
    // As WriteEntry, for an element already rendered (a copy of the text is queued).
    void WriteEntryText(NeverNull<TargetManager> const& manager, IString const& text, DateTime const& time);
    // Builds the final file under `fileName` (its ending swapped to match the format) and then
    // reports CompressionCompleteMsg whatever the outcome; `_status` holds the outcome.
    void CompressToFile(NeverNull<TargetManager> const& manager, IString const& fileName, bool uncompressedCopy);
    // Throws the session's data away (unless a write failed: then it is kept beside
    // `_keepBeside`) and reports CancelCompleteMsg.
    void Cancel(NeverNull<TargetManager> const& manager);
    // Ends the writer thread and waits for it. Never from the writer thread; a second call
    // returns at once.
    void Close(NeverNull<TargetManager> const& manager);
    // The next build writes the inventory blocks again.
    void InvalidateMachinesAndDevices() override;
    // True on the writer thread.
    bool IsWriterThread() const;

    // What the owner reads and sets directly.
    // Entries the writer thread took, written or held in memory.
    std::atomic<int32_t> _entryCount;
    // Entries handed to WriteEntryText so far; the owner decides between CompressToFile and
    // Cancel on this one, which counts entries still queued too.
    std::atomic<int32_t> _postedEntryCount;
    // Set before BeginSession when the meta tag has a key; selects the encrypted format.
    RsaKey const* _rsaKey;
    String _keyId;
    // The web-service run-session id, set before CompressToFile.
    String _webService;
    // The last build's result: 0, or non-zero for a failed one.
    int32_t _status;
    // Where the log is to go. Set before BeginSession, its folder takes the session's entries when
    // the temporary folder refuses them; set before Cancel, the data of a session that could not
    // store its entries are kept beside it. Empty keeps them in the temporary folder.
    String _keepBeside;
    // The most bytes of entries held in memory while no folder takes them; past it the session's
    // storing fails (OnPLogWriterError with StoringFailed()).
    size_t _heldEntriesBudget;
    static constexpr size_t DefaultHeldEntriesBudget = size_t{64} << 20;
    // How the session went on once the temporary folder refused an entry: that folder, its error,
    // and the folder the entries are written in since (empty while they are held in memory).
    struct Detour
    {
        std::string from;
        int error = 0;
        std::string to;
    };
    // Any thread: a copy of the detour (error 0 before any).
    Detour TakeDetour() const;
    // Any thread: the session can store no more (memory for held entries used up): what it took
    // is kept at the Cancel, and `_failure` says why.
    bool StoringFailed() const { return _storingFailed.load(); }
    // Why the log could not be made (the first system error met), and where the session's data
    // were kept then; read by the owner once CompressionCompleteMsg or CancelCompleteMsg came.
    PLogFailure _failure;
    PLogKeptData _kept;
    // The session's hidden files that could not be removed (a temporary folder the program may no
    // longer write), with the error; read by the owner once CompressionCompleteMsg or
    // CancelCompleteMsg came.
    struct LeftFile
    {
        std::string path;
        int error;
    };
    std::vector<LeftFile> _leftBehind;
    // Why the temporary folder refused a file of the build that the log's folder then took (its
    // errno), or 0; read by the owner once CompressionCompleteMsg came.
    int _temporaryFolderRefused;

    // A hidden file of the build in the temporary folder or, when that folder cannot take it
    // (TemporaryFolderRefuses), in `fallbackFolder` (none when empty); the folder's error is
    // then kept in `*refused` unless one was kept before. 0, or -1 with errno.
    static int CreateBuildFile(File& file, std::string const& fallbackFolder, int* refused = nullptr);
    // The error says the temporary folder itself cannot take a file (gone, not a folder, not
    // writable, full), not that the process ran short of descriptors.
    static bool TemporaryFolderRefuses(int error);
    // No space left in the folder's file system (ENOSPC), or none under the user's quota (EDQUOT).
    static bool TemporaryFolderIsFull(int error);
    // After `file`, a build file in the temporary folder, refused a write with `error`: when that
    // folder is full and the log's folder is on another file system, `file` becomes a new file in
    // the log's folder holding its first `keep` bytes, and the full folder's file is deleted (the
    // folder's error is kept as CreateBuildFile keeps it). False, with errno, when the folder is
    // not full, the log's folder cannot help, or the move failed. `deleteOnClose`: the file's
    // own flag as it was made (a failed write clears it). One thread at a time.
    bool MoveBuildFile(File& file, int64_t keep, int error, bool deleteOnClose);

    // Run by the requests on the writer thread.
    void AppendEntry(NeverNull<TargetManager> const& manager, StringCat const& text);
    bool FlushMachinesAndDevices();
    // Builds the file, then reports CompressionCompleteMsg whatever the outcome.
    void SubdivideQorvaFileByCount(IString const& name, bool uncompressedCopy,
                                   NeverNull<TargetManager> const& manager);
    void CancelSession(NeverNull<TargetManager> const& manager);

private:
    void MakeMachineNamesUnique();
    void PostEntry(PLogWriterWriteMessage* message, DateTime const& time);
    bool ValidateMachineAndDevices();
    // The inventory blocks into the freshly made inventory file; false with errno.
    bool WriteInventory(StringCat const& text);
    // Validation, and a flush when the inventory blocks must be written again.
    bool PrepareBuild();
    void MakeQorvaFile(IString const& name, bool uncompressedCopy);
    int InternalCompressToFile(IString const& fileName, bool uncompressedCopy);
    int InternalCompressToFile_2(IString const& fileName);
    void WriteAnonymisationMapping(IString const& fileName);
    // The attributes both start tags share: collector, collectorVersion, localStart, localEnd.
    void AppendCommonAttributes(StringCat& tag) const;
    // Closes both temporary files: deleted, or, once something failed, kept under visible names
    // beside `logName` (see PLogKeptData) with where they are logged.
    void ReleaseTemporaryFiles(bool keep, IString const& logName);

    // A new hidden file `moved` in the log's folder for `file`, whose temporary folder refused a
    // write with `error`: only when the log's folder is on another file system (with `room` bytes
    // free, unless 0), and the folder was full unless `anyError`. False with errno otherwise.
    bool CreateBesideTheLog(File const& file, int error, bool anyError, uint64_t room, File& moved);
    // The entries file as written up to `_entriesWhole`: the bytes of a half-written entry go.
    void CutToWholeEntries();
    // Appends one entry, whole or not at all; when the entries file's folder is full, the file
    // goes on in the log's folder first. 0, or the errno of the failed write.
    int StoreEntry(char const* data, size_t size);
    // The entries file in the log's folder, with every whole entry written so far, when the
    // temporary folder refused a write with `error` and the log's folder is on another file
    // system and takes the copy; else false, the file as it was.
    bool MoveEntriesFile(int error);
    // Writes the held entries in their order once a folder has room for them: true when none is
    // held any more.
    bool WriteHeldEntries();
    // Holds an entry that no folder took; past the budget storing fails, loudly.
    void HoldEntry(NeverNull<TargetManager> const& manager, char const* data, size_t size, int error);
    // The folder that refused the entries and its error (the first), and where they go now.
    void NoteDetour(int error, std::string const& to);
    // The held entries as one text, in their order.
    std::string HeldText() const;
    // After the entries were kept: the held ones appended to the kept file, or all of them written
    // out together in the system's temporary folder; what no folder took is said in `_kept`.
    void KeepHeldEntries(std::string const& logName);

    PLogQueue* _queue;
    File _machineDeviceFile;
    File _entriesFile;
    // The log's folder during the build: where its files go when the temporary folder is gone.
    std::string _buildFolder;
    // Held from BeginSession to the build: a session never polls what it could not write.
    DescriptorReserve _buildDescriptors;
    DateTime _localStart;
    // Local ticks of the latest entry; 0 until the first.
    uint64_t _localEnd;
    bool _includeApps;
    SimpleList<Machine*> _machines;
    SimpleList<Device*> _disks;
    SimpleList<NetworkInterface*> _interfaces;
    // Counts of the inventory blocks the last flush wrote.
    uint32_t _machineCount;
    uint32_t _deviceCount;
    // Set by the main thread (InvalidateMachinesAndDevices may come at any time), read by the writer's.
    std::atomic<bool> _dirty;
    // Writer thread: storing failed (see StoringFailed); everything collected is kept from then on.
    bool _writeError;
    // Writer thread: the build has begun; later entries are dropped.
    bool _compressing;
    // The session's temporary files exist and are not yet deleted or kept.
    bool _temporaryFilesOpen;
    std::atomic<bool> _closeRequested;
    // Writer thread: bytes of the entries file that end at a whole entry.
    int64_t _entriesWhole;
    // Writer thread: entries no folder took yet, oldest first, their bytes, and the error that
    // refused the first of them.
    std::deque<std::string> _held;
    size_t _heldBytes;
    int _heldError;
    // Writer thread: entries that could not even be held (memory itself ran out).
    int _entriesLost;
    std::atomic<bool> _storingFailed;
    // Writer thread: the owner was told of the detour.
    bool _detourPosted;
    mutable std::mutex _detourLock;
    Detour _detour;
};

} // namespace Qorva
