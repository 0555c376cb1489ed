// The writer's life: the lists, the session's temporary files, the requests of the main thread
// and what the writer thread does with them. The two file formats are built in PLogPlainFile.cpp
// and PLogEncryptedFile.cpp, the mapping file in PLogAnonymisationMapping.cpp.
#include "FileFormats/Zelvan/PLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "Core/Containers/BTree.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/VisibleName.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/PLogQueue.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Entries/PLogEntryBase.h"
#include "TargetFramework/Messaging/PLogWriterMessages.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

namespace Qorva {

namespace {

int const InventoryTextCapacity = 65536;

bool EndsWith(IString const& text, char const* ending)
{
    return text.EndsWith(StaticString(ending));
}

// The name with `from` replaced by `to` when it ends in `from` (case-sensitive), else unchanged.
String SwapEnding(IString const& name, char const* from, char const* to)
{
    if (!EndsWith(name, from))
        return String(name);
    int keep = name.GetLength() - static_cast<int>(std::char_traits<char>::length(from));
    String stem;
    stem.Substring(name, 0, keep);
    return String(FixedString("{0,s}{1,s}", FormatArgs(stem, StaticString(to))));
}

// The ssh child processes of remote targets must have exited before the log is built.
void WaitForRemoteShellChildren()
{
    ShellRedirector::WaitForAllChildProcsToClose();
}

// The temporary files are deleted by the writer itself, not by File: a failed write must not take
// the collected data with it.
int CreateSessionFile(File& file, std::string const& fallbackFolder, int* refused = nullptr)
{
    int rc = PLogWriter::CreateBuildFile(file, fallbackFolder, refused);
    file._deleteOnClose = false;
    return rc;
}

// Only a file this writer holds open is its own: a failed creation leaves a name that may be
// someone else's. A file that stays (its folder no longer writable by the program) is added to
// `left`, for the user to remove.
void DeleteSessionFile(File& file, std::vector<PLogWriter::LeftFile>& left)
{
    if (file._backEnd == nullptr)
        return;
    String name(file.GetName());
    struct stat held{};
    bool const known = ::fstat(file.Descriptor(), &held) == 0;
    file.Close();
    int const error = File::Delete(name);
    if (error == 0)
        return;
    // A folder removed or replaced took the file along (it has no name left, whatever its path
    // leads to now), and another file under the name is not ours; a folder the program may not
    // even search still holds it.
    if (known && held.st_nlink == 0)
        return;
    struct stat there{};
    if (::lstat(name.GetPtr(), &there) != 0 ? errno == ENOENT || errno == ENOTDIR
                                            : known && (there.st_dev != held.st_dev || there.st_ino != held.st_ino))
        return;
    std::string const made(name.GetPtr(), static_cast<size_t>(name.GetLength()));
    std::string const path = WholePath(FolderOf(made)) + "/" + LastComponent(made);
    XTrace::Error("The session's hidden file '{0,s}' could not be removed: {1,s}",
                  FormatArgs(String(path.c_str()), String(DescribeFileError(error))));
    left.push_back({path, error});
}

// Takes out every item `unsampled` says so of (it logs why); true when none was taken out.
template <class T, class Predicate> bool RemoveUnsampled(SimpleList<T*>& list, Predicate unsampled)
{
    bool unchanged = true;
    for (int i = 0; i < list.Count();)
    {
        if (unsampled(*list[i]))
        {
            list.RemoveAt(i);
            unchanged = false;
        }
        else
            ++i;
    }
    return unchanged;
}

// Whether both folders are on one file system: a file system full under one is full under the
// other. False when either cannot be looked at.
bool OnOneFileSystem(std::string const& one, std::string const& other)
{
    struct stat first{};
    struct stat second{};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// A hidden file of the build in `folder`, the temporary folder having refused it with `error`
// (kept in `*refused` unless one was kept before). 0, or -1 with errno.
int CreateInFallbackFolder(File& file, std::string const& folder, int error, int* refused)
{
    XTrace::Error("The temporary folder cannot take the build's file ({0,s}): it is made in '{1,s}'.",
                  FormatArgs(String(DescribeFileError(error)), String(WholePath(folder))));
    if (refused != nullptr && *refused == 0)
        *refused = error;
    return file.CreateTempFileIn(String(folder.c_str()));
}

// Copies the first `count` bytes of `from` to the start of `to`: 0, or the errno of what failed.
int CopyStart(File& from, int64_t count, File& to)
{
    std::vector<unsigned char> piece(65536);
    from.SeekToPosition(0);
    for (int64_t left = count; left > 0;) {
        int const wanted = static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
        int got = 0;
        errno = 0;
        if (from.ReadBinary(piece.data(), wanted, got) != 0 || got == 0)
            return errno != 0 ? errno : EIO;
        errno = 0;
        if (to.Write(piece.data(), got) != 0)
            return errno != 0 ? errno : EIO;
        left -= got;
    }
    return 0;
}

// Room kept free beyond what is to be written: a folder with just enough is not asked.
uint64_t const RoomMargin = 65536;

// Whether the folder's file system has `bytes` (and the margin) free for the program; false when
// it cannot be looked at.
bool HasRoomFor(std::string const& folder, uint64_t bytes)
{
    struct statvfs info{};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
        return false;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize >= bytes + RoomMargin;
}

// Appends `text` to the file at `path` and syncs it; on failure the file is cut back to its old
// end. 0, or the errno of what failed.
int AppendWhole(std::string const& path, std::string const& text)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        int const error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (size_t done = 0; error == 0 && done < text.size();) {
        ssize_t const put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put > 0)
            done += static_cast<size_t>(put);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0)
        (void)::ftruncate(fd, info.st_size);
    ::close(fd);
    return error;
}

} // namespace

bool PLogWriter::TemporaryFolderRefuses(int error)
{
    // The folder itself: taken away, replaced by a file, turned into a link that loops, one the
    // program may not write (its mode, its owner, a read-only mount), or full (its file system or
    // the user's quota there), when the log's folder may still have room. A shortage of
    // descriptors is no fault of the folder and stays the build's failure.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
        return true;
    default:
        return TemporaryFolderIsFull(error);
    }
}

bool PLogWriter::TemporaryFolderIsFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

int PLogWriter::CreateBuildFile(File& file, std::string const& fallbackFolder, int* refused)
{
    errno = 0;
    if (file.CreateTempFile() == 0)
        return 0;
    int const error = errno != 0 ? errno : EIO;
    // A full temporary folder on the log's own file system leaves the log no more room there.
    if (!TemporaryFolderRefuses(error) || fallbackFolder.empty() ||
        (TemporaryFolderIsFull(error) && OnOneFileSystem(File::TemporaryFolder().GetPtr(), fallbackFolder))) {
        errno = error;
        return -1;
    }
    return CreateInFallbackFolder(file, fallbackFolder, error, refused);
}

bool PLogWriter::CreateBesideTheLog(File const& file, int error, bool anyError, uint64_t room, File& moved)
{
    std::string const name(file.GetName().GetPtr(), static_cast<size_t>(file.GetName().GetLength()));
    if ((!anyError && !TemporaryFolderIsFull(error)) || _buildFolder.empty() ||
        OnOneFileSystem(FolderOf(name), _buildFolder) || (room != 0 && !HasRoomFor(_buildFolder, room))) {
        errno = error;
        return false;
    }
    return CreateInFallbackFolder(moved, _buildFolder, error, &_temporaryFolderRefused) == 0;
}

bool PLogWriter::MoveBuildFile(File& file, int64_t keep, int error, bool deleteOnClose)
{
    File moved;
    if (!CreateBesideTheLog(file, error, false, 0, moved))
        return false;
    moved._deleteOnClose = deleteOnClose;
    int const copied = CopyStart(file, keep, moved);
    XTrace::Info("The build's file goes on in '{0,s}' with the {1,u64} bytes written before.",
                 FormatArgs(moved.GetName(), static_cast<uint64_t>(keep)));
    file.Swap(moved);
    // The full folder's file goes either way: it is what keeps that folder full. One deleted on
    // close went at its failed write already, its name perhaps someone else's since.
    if (deleteOnClose)
        moved.Close();
    else
        DeleteSessionFile(moved, _leftBehind);
    errno = copied;
    return copied == 0;
}

PLogWriter::PLogWriter()
    : _entryCount(0), _postedEntryCount(0), _rsaKey(nullptr), _status(0), _heldEntriesBudget(DefaultHeldEntriesBudget),
      _temporaryFolderRefused(0),
      _queue(nullptr), _localEnd(0),
      _includeApps(true), _machineCount(0), _deviceCount(0), _dirty(false), _writeError(false), _compressing(false),
      _temporaryFilesOpen(false), _closeRequested(false), _entriesWhole(0), _heldBytes(0), _heldError(0),
      _entriesLost(0), _storingFailed(false), _detourPosted(false)
{
    _queue = new PLogQueue(*this);
}

PLogWriter::~PLogWriter()
{
    delete _queue;
    if (_temporaryFilesOpen)
        ReleaseTemporaryFiles(_writeError || !_held.empty(), _keepBeside);
}

void PLogWriter::AddMachine(NeverNull<Machine> const& machine)
{
    _machines.Add(machine.ptr());
    _dirty = true;
}

void PLogWriter::AddDevice(NeverNull<Device> const& device)
{
    _disks.Add(device.ptr());
    _dirty = true;
}

void PLogWriter::AddNetworkInterface(NeverNull<NetworkInterface> const& networkInterface)
{
    _interfaces.Add(networkInterface.ptr());
}

void PLogWriter::MakeMachineNamesUnique()
{
    BTree<SimpleList<Machine*>> claimed;
    for (int i = 0; i < _machines.Count(); ++i)
    {
        Machine* machine = _machines[i];
        String name(machine->_MachineName.empty() ? String("Unknown") : String(machine->_MachineName));
        for (;;)
        {
            SimpleList<Machine*>* claimants = claimed.GetItem(name);
            if (claimants == nullptr)
            {
                auto* list = new SimpleList<Machine*>();
                list->Add(machine);
                claimed.Add(name, NeverNullTransfer<SimpleList<Machine*>>(list));
                break;
            }
            String suffixed(FixedString("{0,s}.{1,n}", FormatArgs(name, claimants->Count())));
            claimants->Add(machine);
            name.Adopt(suffixed);
        }
        if (machine->_MachineName.Compare(name) != 0)
            machine->_MachineName.CopyStored(name);
    }
}

int PLogWriter::BeginSession(NeverNull<TargetManager> const& manager, bool includeApps,
                             CanBeNull<DateTime> const& start)
{
    _includeApps = includeApps;
    XTrace::Info("Include installed apps = {0,n}", FormatArgs(includeApps ? 1 : 0));
    // Known by its whole path from now on, also should it be removed before the end.
    (void)WorkingFolder();
    errno = 0;
    if (CreateSessionFile(_entriesFile, std::string()) != 0)
    {
        int const error = errno != 0 ? errno : EIO;
        XTrace::Error("BeginSession() Creating temp file failed with error");
        return error;
    }
    _temporaryFilesOpen = true;
    // The log's folder takes the session's files when the temporary folder refuses them.
    if (!_keepBeside.IsNull() && !_keepBeside.empty())
        _buildFolder = FolderOf(std::string(_keepBeside.GetPtr(), static_cast<size_t>(_keepBeside.GetLength())));
    int const reserved = _buildDescriptors.Take(BuildDescriptors);
    if (reserved != 0)
    {
        XTrace::Error("BeginSession() The {0,n} descriptors the log's build needs cannot be held: {1,s}",
                      FormatArgs(BuildDescriptors, String(DescribeFileError(reserved))));
        ReleaseTemporaryFiles(false, String());
        return reserved;
    }
    if (start.IsNull())
        _localStart.SetToNow();
    else
        _localStart.Set(start->IsLocal() ? start->GetTicks() : start->GetLocalTicks(), true);
    MakeMachineNamesUnique();
    _queue->Post(NeverNullTransfer<Message>(new PLogWriterFlushMachinesAndDevicesMessage(*this, manager)));
    return 0;
}

void PLogWriter::WriteEntry(NeverNull<TargetManager> const& manager, NeverNull<PLogEntryBase> const& entry)
{
    std::unique_ptr<PLogWriterWriteMessage> message(new PLogWriterWriteMessage(*this, manager));
    entry->WriteXmlTag(message->_text);
    PostEntry(message.release(), entry->_time);
}

void PLogWriter::WriteEntryText(NeverNull<TargetManager> const& manager, IString const& text, DateTime const& time)
{
    std::unique_ptr<PLogWriterWriteMessage> message(new PLogWriterWriteMessage(*this, manager));
    message->_text.Append(text);
    PostEntry(message.release(), time);
}

void PLogWriter::PostEntry(PLogWriterWriteMessage* message, DateTime const& time)
{
    uint64_t local = time.IsLocal() ? time.GetTicks() : time.GetLocalTicks();
    if (local > _localEnd)
        _localEnd = local;
    _postedEntryCount.fetch_add(1);
    _queue->Post(NeverNullTransfer<Message>(message));
}

void PLogWriter::CompressToFile(NeverNull<TargetManager> const& manager, IString const& fileName,
                                bool uncompressedCopy)
{
    _queue->Post(
        NeverNullTransfer<Message>(new PLogWriterCompressMessage(*this, manager, fileName, uncompressedCopy)));
}

void PLogWriter::Cancel(NeverNull<TargetManager> const& manager)
{
    _queue->Post(NeverNullTransfer<Message>(new PLogWriterCancelMessage(*this, manager)));
}

void PLogWriter::Close(NeverNull<TargetManager> const& manager)
{
    if (_closeRequested.exchange(true))
        return;
    _queue->Post(NeverNullTransfer<Message>(new PLogWriterCloseMessage(*this, manager, *_queue)));
    _queue->WaitUntilClosed();
}

void PLogWriter::InvalidateMachinesAndDevices()
{
    _dirty = true;
}

bool PLogWriter::IsWriterThread() const
{
    return _queue != nullptr && _queue->IsCurrentThread();
}

void PLogWriter::AppendEntry(NeverNull<TargetManager> const& manager, StringCat const& text)
{
    if (_compressing)
        return;
    _entryCount.fetch_add(1);
    char const* const data = text.GetPtr();
    size_t const size = static_cast<size_t>(text.GetLength());
    // Entries keep their order: none is written while older ones wait.
    int error = _heldError;
    if (!_storingFailed.load() && (_held.empty() || WriteHeldEntries()))
        error = StoreEntry(data, size);
    if (error != 0)
        HoldEntry(manager, data, size, error);
    // The owner hears once that the temporary folder refused the entries, however they went on.
    if (!_detourPosted && TakeDetour().error != 0) {
        _detourPosted = true;
        manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::PLogWriterErrorMsg()));
    }
}

void PLogWriter::NoteDetour(int error, std::string const& to)
{
    String const held(_entriesFile.GetName());
    std::lock_guard<std::mutex> hold(_detourLock);
    if (_detour.error == 0) {
        _detour.from = WholePath(FolderOf(std::string(held.GetPtr(), static_cast<size_t>(held.GetLength()))));
        _detour.error = error;
    }
    _detour.to = to;
}

PLogWriter::Detour PLogWriter::TakeDetour() const
{
    std::lock_guard<std::mutex> hold(_detourLock);
    return _detour;
}

void PLogWriter::CutToWholeEntries()
{
    if (_entriesFile._backEnd == nullptr)
        return;
    if (::ftruncate(_entriesFile.Descriptor(), _entriesWhole) != 0)
        XTrace::Error("The entries file could not be cut back to its last whole entry: {0,s}",
                      FormatArgs(String(DescribeFileError(errno))));
    _entriesFile.SeekToPosition(_entriesWhole);
}

int PLogWriter::StoreEntry(char const* data, size_t size)
{
    for (bool moved = false;; moved = true) {
        errno = 0;
        if (_entriesFile.Write(data, static_cast<int>(size)) == 0) {
            _entriesWhole += static_cast<int64_t>(size);
            return 0;
        }
        int const error = errno != 0 ? errno : EIO;
        CutToWholeEntries();
        if (moved || !MoveEntriesFile(error))
            return error;
    }
}

bool PLogWriter::MoveEntriesFile(int error)
{
    // A log's folder without room for every entry is not asked for the copy.
    File moved;
    if (!CreateBesideTheLog(_entriesFile, error, true, static_cast<uint64_t>(_entriesWhole) + _heldBytes, moved))
        return false;
    moved._deleteOnClose = false;
    int const copied = CopyStart(_entriesFile, _entriesWhole, moved);
    // The old file goes only once the new one holds every entry.
    if (copied != 0) {
        XTrace::Error("The entries could not be carried to '{0,s}': {1,s}",
                      FormatArgs(String(_buildFolder.c_str()), String(DescribeLogError(copied))));
        DeleteSessionFile(moved, _leftBehind);
        _entriesFile.SeekToPosition(_entriesWhole);
        return false;
    }
    NoteDetour(error, WholePath(_buildFolder));
    _entriesFile.Swap(moved);
    _entriesFile.SeekToPosition(_entriesWhole);
    DeleteSessionFile(moved, _leftBehind);
    XTrace::Info("The entries go on in '{0,s}' with the {1,u64} bytes written before.",
                 FormatArgs(_entriesFile.GetName(), static_cast<uint64_t>(_entriesWhole)));
    return true;
}

bool PLogWriter::WriteHeldEntries()
{
    String const held(_entriesFile.GetName());
    if (held.IsNull() || _entriesFile._backEnd == nullptr)
        return false;
    // A full folder is not asked again on every entry: only once it has room, or the log's
    // folder takes the file.
    if (!HasRoomFor(FolderOf(std::string(held.GetPtr(), static_cast<size_t>(held.GetLength()))), _heldBytes) &&
        !MoveEntriesFile(_heldError))
        return false;
    while (!_held.empty()) {
        std::string const& next = _held.front();
        if (StoreEntry(next.data(), next.size()) != 0)
            return false;
        _heldBytes -= next.size();
        _held.pop_front();
    }
    XTrace::Info("The entries held in memory are written in '{0,s}'.", FormatArgs(_entriesFile.GetName()));
    return true;
}

void PLogWriter::HoldEntry(NeverNull<TargetManager> const& manager, char const* data, size_t size, int error)
{
    bool const first = _held.empty();
    if (first)
        _heldError = error;
    try {
        _held.emplace_back(data, size);
        _heldBytes += size;
    } catch (std::bad_alloc const&) {
        ++_entriesLost;
        XTrace::Error("An entry could not be held in memory: the memory ran out.");
    }
    if (first) {
        XTrace::Error("The entries file '{0,s}' takes no more entries ({1,s}): they are held in memory.",
                      FormatArgs(_entriesFile.GetName(), String(DescribeLogError(error))));
        NoteDetour(error, std::string());
    }
    if (_storingFailed.load() || (_heldBytes <= _heldEntriesBudget && _entriesLost == 0))
        return;
    std::string const budget = _heldEntriesBudget % (size_t{1} << 20) == 0
                                   ? std::to_string(_heldEntriesBudget >> 20) + " MB"
                                   : std::to_string(_heldEntriesBudget) + " bytes";
    std::string const limit = _entriesLost != 0
                                  ? std::string("the memory ran out holding the entries that wait for room")
                                  : "the " + budget + " of memory for the entries that wait for room are used up";
    _failure.System("Writing", _entriesFile.GetName(), _heldError, limit);
    _writeError = true;
    _storingFailed.store(true);
    manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::PLogWriterErrorMsg()));
}

std::string PLogWriter::HeldText() const
{
    std::string text;
    text.reserve(_heldBytes);
    for (std::string const& entry : _held)
        text += entry;
    return text;
}

void PLogWriter::KeepHeldEntries(std::string const& logName)
{
    if (_held.empty() && _entriesLost == 0)
        return;
    PLogKeptFile& kept = _kept.entries;
    size_t const count = _held.size();
    int error = _heldError;
    if (count != 0 && !kept.path.empty()) {
        std::string const tail = HeldText();
        error = AppendWhole(kept.path, tail);
        if (error != 0) {
            // No folder that holds the entries has room for the rest: all of them are written out
            // together, and the part goes only then.
            int const fd = ::open(kept.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            std::string const copy =
                fd < 0 ? std::string() : CopyUnderFreeName(fd, SystemTemporaryFolder(),
                                                           LastComponent(logName) + ".entries.xml", tail);
            if (fd >= 0)
                ::close(fd);
            if (!copy.empty()) {
                ::unlink(kept.path.c_str());
                kept.problem = "not beside the log: " + DescribeLogError(error);
                kept.path = copy;
                error = 0;
            }
        }
        if (error == 0) {
            _held.clear();
            _heldBytes = 0;
        }
    }
    if (!_held.empty()) {
        _kept.entriesMissing = "the last " + std::to_string(count) +
                               " collected entries, which no folder could take (" + DescribeLogError(error) + ")";
        XTrace::Error("The {0,n} entries held in memory are not kept: {1,s}",
                      FormatArgs(static_cast<int>(count), String(DescribeLogError(error))));
    } else if (_entriesLost != 0)
        _kept.entriesMissing = std::to_string(_entriesLost) + " collected entries, for which the memory ran out";
}

bool PLogWriter::FlushMachinesAndDevices()
{
    DeleteSessionFile(_machineDeviceFile, _leftBehind);
    if (CreateSessionFile(_machineDeviceFile, _buildFolder, &_temporaryFolderRefused) != 0)
    {
        _failure.System("Creating", _machineDeviceFile.GetName(), errno);
        _status = -1;
        XTrace::Error("FlushMachinesAndDevices() Failed to create Machine/Device temp file.");
        return false;
    }
    StringCat text(InventoryTextCapacity);
    text.Append("<machines>\n");
    for (int i = 0; i < _machines.Count(); ++i)
        _machines[i]->WriteXmlTag(text, _includeApps);
    text.Append("</machines>\n<devices>\n");
    for (int i = 0; i < _disks.Count(); ++i)
        _disks[i]->WriteXmlTag(text);
    text.Append("</devices>\n<networkInterfaces>\n");
    for (int i = 0; i < _interfaces.Count(); ++i)
        _interfaces[i]->WriteXmlTag(text);
    text.Append("</networkInterfaces>\n<entries>\n");
    if (!WriteInventory(text))
    {
        _failure.System("Writing", _machineDeviceFile.GetName(), errno);
        _status = -1;
        XTrace::Error("FlushMachinesAndDevices() Failed to write the Machine/Device temp file.");
        return false;
    }
    _machineCount = static_cast<uint32_t>(_machines.Count());
    _deviceCount = static_cast<uint32_t>(_disks.Count());
    _dirty = false;
    return true;
}

bool PLogWriter::WriteInventory(StringCat const& text)
{
    errno = 0;
    if (_machineDeviceFile.Write(text) == 0 && _machineDeviceFile.Flush() == 0)
        return true;
    // A temporary folder full at the build hands the file to the log's folder, written anew.
    int const error = errno != 0 ? errno : EIO;
    return MoveBuildFile(_machineDeviceFile, 0, error, false) && _machineDeviceFile.Write(text) == 0 &&
           _machineDeviceFile.Flush() == 0;
}

bool PLogWriter::ValidateMachineAndDevices()
{
    if (_dirty)
        return false;
    // A machine stays while any written entry names it: its own samples, its disks' or its
    // interfaces' (a first poll brings machine and interface samples before any disk's).
    bool unchanged = RemoveUnsampled(_machines, [](Machine const& machine) {
        if (machine.HasRecords())
            return false;
        XTrace::Error("Server {0,s} has no records and will not be included in the qorva file.",
                      FormatArgs(machine._MachineName));
        return true;
    });
    unchanged &= RemoveUnsampled(_disks, [](Device const& disk) {
        if (disk._records != 0)
            return false;
        XTrace::Error("Device {0,s} for server {1,s} does not have any records and will not be included in the qorva "
                      "file.",
                      FormatArgs(disk._Name, disk.GetMachine()._MachineName));
        return true;
    });
    unchanged &= RemoveUnsampled(_interfaces, [](NetworkInterface const& networkInterface) {
        if (networkInterface._Records != 0)
            return false;
        XTrace::Error(
            "Network interface {0,s} for server {1,s} does not have any records and will not be included in the qorva "
            "file.",
            FormatArgs(networkInterface._Name, networkInterface.GetMachine()->_MachineName));
        return true;
    });
    return unchanged;
}

bool PLogWriter::PrepareBuild()
{
    if (ValidateMachineAndDevices())
        return true;
    if (FlushMachinesAndDevices())
        return true;
    return ValidateMachineAndDevices();
}

void PLogWriter::SubdivideQorvaFileByCount(IString const& name, bool uncompressedCopy,
                                           NeverNull<TargetManager> const& manager)
{
    XTrace::Info("PLog Writer Thread beginning compression process...");
    XTrace::Info("Waiting for all child processes to exit.");
    WaitForRemoteShellChildren();
    XTrace::Info("Child processes exited.");
    MakeQorvaFile(name, uncompressedCopy);
    manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::CompressionCompleteMsg()));
}

void PLogWriter::MakeQorvaFile(IString const& name, bool uncompressedCopy)
{
    _compressing = true;
    _buildDescriptors.Release();
    _buildFolder = FolderOf(std::string(name.GetPtr(), static_cast<size_t>(name.GetLength())));
    // Entries still held go into the log from memory when no folder takes them yet.
    if (!_held.empty())
        WriteHeldEntries();
    String finalName;
    int status;
    if (_rsaKey != nullptr)
    {
        finalName = SwapEnding(name, ".qorva", ".zelvan");
        status = InternalCompressToFile_2(finalName);
    }
    else
    {
        finalName = SwapEnding(name, ".zelvan", ".qorva");
        status = InternalCompressToFile(finalName, uncompressedCopy);
    }
    // A log that could not be built leaves the session's data, under names its user can see.
    ReleaseTemporaryFiles(status != 0 || _writeError || _entriesLost != 0, finalName);
    _status = status;
    XTrace::Info("{0,s} completed status={1,n}", FormatArgs(finalName, status));
    if (StaticState::Instance()->_anonymous)
        WriteAnonymisationMapping(finalName);
}

void PLogWriter::CancelSession(NeverNull<TargetManager> const& manager)
{
    _buildDescriptors.Release();
    ReleaseTemporaryFiles(_writeError || !_held.empty(), _keepBeside);
    manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::CancelCompleteMsg()));
}

void PLogWriter::ReleaseTemporaryFiles(bool keep, IString const& logName)
{
    if (!_temporaryFilesOpen)
        return;
    _temporaryFilesOpen = false;
    if (!keep)
    {
        DeleteSessionFile(_entriesFile, _leftBehind);
        DeleteSessionFile(_machineDeviceFile, _leftBehind);
        return;
    }
    // Without a log name the data stay in the temporary folder, under a name that says whose.
    std::string beside = logName.IsNull() || logName.empty()
                             ? FolderOf(std::string(_entriesFile.GetName().GetPtr())) + "/Brenvale_session"
                             : std::string(logName.GetPtr(), static_cast<size_t>(logName.GetLength()));
    _kept.asked = true;
    bool const inventoryMade = _machineDeviceFile._backEnd != nullptr;
    // The kept file ends at a whole entry and, where any folder has room, holds the held ones too.
    CutToWholeEntries();
    if (!_held.empty())
        WriteHeldEntries();
    _kept.entries = KeepSessionFile(_entriesFile, true, beside, ".entries.xml");
    KeepHeldEntries(beside);
    _kept.inventory = KeepSessionFile(_machineDeviceFile, inventoryMade, beside, ".machines-and-devices.xml");
    char const* const roles[] = {"The collected entries", "The machines and devices"};
    PLogKeptFile const* const files[] = {&_kept.entries, &_kept.inventory};
    for (int i = 0; i < 2; ++i) {
        if (files[i]->path.empty())
            XTrace::Error("{0,s} are not kept: {1,s}.", FormatArgs(String(roles[i]), String(files[i]->problem)));
        else if (!files[i]->problem.empty())
            XTrace::Error("{0,s} are kept in '{1,s}', {2,s}.",
                          FormatArgs(String(roles[i]), String(files[i]->path), String(files[i]->problem)));
    }
    // Only what is there at the end is named.
    if (!_kept.entries.path.empty() && !_kept.inventory.path.empty())
        XTrace::Error("The collected entries are kept in '{0,s}' and the machines and devices in '{1,s}'.",
                      FormatArgs(String(_kept.entries.path), String(_kept.inventory.path)));
}

void PLogWriter::AppendCommonAttributes(StringCat& tag) const
{
    XmlAttributeValueString collector(StaticState::Platform()._operatingSystem);
    tag.Append(" collector=\"{0,s}\" collectorVersion=\"{1,s}\" localStart=\"{2,u64}\" localEnd=\"{3,u64}\"",
               FormatArgs(collector, StaticString(StaticState::Instance()->_version), _localStart.GetTicks(),
                          _localEnd));
}

} // namespace Qorva
