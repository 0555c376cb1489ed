// The hand-off of a special mode's files: one manifest from every target, with the description
// of this machine, to the upload service or into a package file under a name of its own; and,
// when the hand-off fails, the collected files that only lived in temporary files are kept.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/VisibleName.h"
#include "Core/OS/PlatformInfo.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/Zelvan.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"

namespace Qorva {

namespace {

enum Message
{
    MsgBeginningUpload = 6,
    MsgCreatingPackage = 23,
};

constexpr int PlatformInfoFileType = 13;
// host.0.zelvan to host.499.zelvan after host.zelvan.
constexpr int NumberedNames = 500;

// Anything under the name, a dangling link included, takes it.
bool NameIsTaken(IString const& path)
{
    struct stat info;
    return ::lstat(path.GetPtr(), &info) == 0 || errno != ENOENT;
}

// Creates the file empty, exclusively and without following a link: the name is ours.
bool Reserve(IString const& path)
{
    File file;
    if (file.CreateNewUnbufferedFile(path) != 0)
        return false;
    file.Close();
    return true;
}

// "host-20250101-120000.zelvan" of the UTC time now.
String TimeStampedName(IString const& host)
{
    FixedString xsd;
    DateTime::UtcNow().FormatXsdDataTime(xsd);
    std::string stamp;
    for (char const* c = xsd.GetPtr(); c != nullptr && *c != '\0' && *c != 'Z'; ++c) {
        if (*c == 'T')
            stamp.push_back('-');
        else if (*c != '-' && *c != ':')
            stamp.push_back(*c);
    }
    return String(FixedString("{0,s}-{1,s}.zelvan", FormatArgs(host, String(stamp.c_str()))));
}

// The stored name's last component, without the ".gz" the manifest adds to a compressed entry:
// a name the user recognises, never a path.
std::string KeptFileName(ZelvanManifest::ManifestFile const& entry)
{
    std::string name(entry._storedName.GetPtr() != nullptr ? entry._storedName.GetPtr() : "");
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (entry.IsCompressed() && name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        name.resize(name.size() - 3);
    if (name.empty() || name == "." || name == "..")
        name = "collected";
    return name;
}

// Gives the temporary file a second, visible name beside it; its owner deletes only the
// temporary name, so the bytes stay under the new one. Empty when no name could be made.
std::string LinkBeside(std::string const& temporary, std::string const& name)
{
    return LinkUnderFreeName(temporary, FolderOf(temporary), name);
}

} // namespace

bool qorva::GetUniqueZelvanFilename(FixedString& fileName)
{
    IString const& host = StaticState::Platform()._host;
    for (int i = -1; i < NumberedNames; ++i) {
        FixedString candidate = i < 0 ? FixedString("{0,s}.zelvan", FormatArgs(host))
                                      : FixedString("{0,s}.{1,n}.zelvan", FormatArgs(host, i));
        if (NameIsTaken(candidate))
            continue;
        if (Reserve(candidate)) {
            fileName.Copy(candidate);
            return true;
        }
        if (errno != EEXIST) {
            XTrace::Error("The package file {0,s} could not be created.", FormatArgs(candidate));
            return false;
        }
    }
    // Every numbered name is taken: the time tells this package apart, and nothing is replaced.
    String stamped = TimeStampedName(host);
    if (!NameIsTaken(stamped) && Reserve(stamped)) {
        fileName.Copy(stamped);
        return true;
    }
    XTrace::Error("No free name for the package file of {0,s}.", FormatArgs(host));
    return false;
}

void qorva::AddPlatformInfo()
{
    if (_manifest.IsNull())
        return;
    Shared<File> file = StaticState::Platform().GetTempFile();
    if (!file) {
        XTrace::Error("Error creating the platform info");
        return;
    }
    _platformInfo = file;
    _manifest->AddManifestFile(ZelvanManifest::ManifestFile::Allocate(StaticString("HostInfo.json"),
                                                                      NeverNull<File>(&*_platformInfo),
                                                                      PlatformInfoFileType));
}

bool qorva::RefuseNonUtf8Names()
{
    String const shown(_manifest->RefuseNonUtf8Names());
    if (shown.GetLength() == 0)
        return false;
    TerminalMessage(StaticString("Error: the file name {0,s} is not valid UTF-8.  Rename the file and try again.\n"),
                    FormatArgs(shown))
        .StandardOutPastLimit();
    _manifest.DeletePtr();
    _exitCode = ExitFailed;
    return true;
}

void qorva::StartUploader()
{
    XTrace::Info("Starting uploader API client connection...");
    FixedString now;
    DateTime::Now().FormatXsdDataTime(now);
    FixedString project("{0,s} {1,s}", FormatArgs(StaticState::Platform()._host, now));
    _uploader.Assign(CanBeNullTransfer<UploaderWebService>(new UploaderWebService(
        NeverNull<UploaderWebServiceCallback>(this), NeverNull<ZelvanManifest>(_manifest.ptr()), project)));
}

void qorva::BeginUploadingTargetDataToWebApi()
{
    if (!_uploader.IsNull()) {
        XTrace::Error("You cannot call UploadZelvans() while the uploader is already in progress.");
        Exit();
        return;
    }
    if (!_manifest.IsNull()) {
        XTrace::Error("You may not call UploadZelvans() while an ZELVAN Package File is being generated.");
        Exit();
        return;
    }
    _manifest.Assign(CanBeNullTransfer<ZelvanManifest>(new ZelvanManifest()));
    for (int i = 0; i < GetTargetCount(); ++i)
        GetTarget(i)->AddZelvanManifestFiles(NeverNull<ZelvanManifest>(_manifest.ptr()));
    if (_manifest->_files.Count() == 0) {
        _manifest.DeletePtr();
        XTrace::Error("No files in the manifest!");
        PrintReportText("No files in the manifest to upload!\n");
        Exit();
        return;
    }
    if (RefuseNonUtf8Names()) {
        Exit();
        return;
    }
    // What the files themselves lack is said first; nothing is sent either way.
    if (!HasUploaderAddress()) {
        _manifest.DeletePtr();
        _exitCode = ExitIncomplete;
        Exit();
        return;
    }
    AddPlatformInfo();
    PrintMessage(MsgBeginningUpload);
    StartUploader();
}

bool qorva::BeginCreatingZelvanPackageFile(IString const& fileName)
{
    if (!_manifest.IsNull()) {
        XTrace::Error("You may not call BeginCreatingZelvanPackageFile() while an ZELVAN Package File is being "
                      "generated.");
        return false;
    }
    _manifest.Assign(CanBeNullTransfer<ZelvanManifest>(new ZelvanManifest()));
    {
        std::lock_guard<std::mutex> hold(_packageLock);
        _packageFileName = String(fileName);
    }
    for (int i = 0; i < GetTargetCount(); ++i)
        GetTarget(i)->AddZelvanManifestFiles(NeverNull<ZelvanManifest>(_manifest.ptr()));
    if (_manifest->_files.Count() == 0) {
        _manifest.DeletePtr();
        XTrace::Error("No files in the manifest!");
        PrintReportText("Unexpected error.  No files in the manifest to upload.\n");
        return false;
    }
    if (RefuseNonUtf8Names())
        return false;
    AddPlatformInfo();
    XTrace::Info("Creating ZELVAN package file: {0,s}", FormatArgs(fileName));
    PrintMessage(MsgCreatingPackage, FormatArgs(fileName));
    std::lock_guard<std::mutex> hold(_packageLock);
    // Ctrl-C released the name and is ending the program: nothing more is written.
    if (_packageAbandoned)
        return true;
    _zelvanWriter.Assign(CanBeNullTransfer<Zelvan>(new Zelvan()));
    _packageCode.store(-1);
    _packageStarted.store(true);
    _zelvanWriter->BeginWriting(fileName, NeverNull<ZelvanProgress>(this), NeverNull<ZelvanManifest>(_manifest.ptr()));
    return true;
}

void qorva::KeepCollectedFiles()
{
    if (_manifest.IsNull())
        return;
    for (ZelvanManifest::ManifestFile* entry : _manifest->_files) {
        // This machine's description and the trace copy are made again by any later run.
        if (entry->_fileType == PlatformInfoFileType || entry->_fileType == ZelvanManifest::TraceFileType)
            continue;
        String const source = entry->ContentPath();
        if (source.IsNull() || !File::IsTempFileName(source))
            continue;
        std::string const kept = LinkBeside(std::string(source.GetPtr()), KeptFileName(*entry));
        if (kept.empty()) {
            XTrace::Error("Collected file {0,s} could not be kept: {1,s}", FormatArgs(entry->_storedName, source));
            continue;
        }
        String const keptPath(kept.c_str());
        XTrace::Info("Collected file {0,s} kept as {1,s}", FormatArgs(entry->_storedName, keptPath));
        TerminalMessage(StaticString("Collected file {0,s} kept as {1,s}\n"), FormatArgs(entry->_storedName, keptPath))
            .StandardOutPastLimit();
    }
}

void qorva::AbandonPackage()
{
    {
        std::lock_guard<std::mutex> hold(_packageLock);
        _packageAbandoned = true;
        // A name reserved for a writer not started yet is released here; Ctrl-C comes on its
        // own thread, at any moment of the main thread's steps.
        if (!_packageStarted.load()) {
            ReleasePackageName();
            return;
        }
        // The main thread has taken the result already and released the name if it was empty.
        if (_zelvanWriter.IsNull())
            return;
        if (_packageCode.load() < 0)
            _zelvanWriter->CancelZelvanFile();
    }
    // The writer looks at the flag between pieces of at most 1 MiB.
    for (int i = 0; i < 60 && _packageCode.load() < 0; ++i)
        _packageEnded.WaitMs(1000);
    if (_packageCode.load() != ZelvanProgress::Written)
        ReleasePackageName();
}

void qorva::ReleasePackageName()
{
    // Only the empty file that reserved the name: a package the writer finished stays.
    struct stat info;
    if (!_packageFileName.empty() && ::lstat(_packageFileName.GetPtr(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0)
        File::Delete(_packageFileName);
}

} // namespace Qorva
