/*
 * Ties performance data files to one array by its serial number and hands both to the package. The
 * constructor claims the data paths and takes their sizes; Authenticate then gets the serial, from
 * the file name of a zip or from a line of a plain configuration, and looks for it in each data
 * path. For a zip, the extracted configuration must contain the serial as well. Authenticate has
 * to run before the hand-off, because it sets _plainConfiguration or _extractor, which tell
 * AddZelvanManifestFiles which configuration to add.
 */
#include "TargetFramework/Targets/Files/KelmTarget.h"

#include <sys/stat.h>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/Path.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

namespace {

// Console messages.
constexpr int UnprocessableConfigMessage = 11;
// Shared by several failures: a zip name without "_SP", a configuration that cannot be opened, an
// empty serial, and a serial missing from a data path or from the extracted text. The trace lines
// tell most of them apart.
constexpr int MismatchMessage = 14;
constexpr int ExtractFailedMessage = 80;

StaticString const ZipEnding(".zip");
StaticString const SerialTag("<DURN:Id type=\"Property\">");

// The size of the regular file at `path`, or -1.
int64_t ListedSize(IString const& path)
{
    // stat follows symbolic links, so a link to a regular file gives the size of the file it
    // points to; a directory gives -1.
    struct stat info;
    if (::stat(path.GetPtr(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

// `listed`: the file's size when it was listed, or -1 for an entry measured only now.
void AddEntry(ZelvanManifest& manifest, IString const& path, IString const& instanceId, IString const& name,
              int fileType, int64_t listed = -1)
{
    // Instance id "42" and name "a.qbx" give "Instance42/a.qbx", so entries with the same id share
    // one folder in the package.
    FixedString storedName("Instance{0,s}/{1,s}", FormatArgs(instanceId, name));
    NeverNullTransfer<ZelvanManifest::ManifestFile> entry =
        ZelvanManifest::ManifestFile::Allocate(path, storedName, fileType);
    // Only a file that was empty when it was listed is left out as empty: one emptied since
    // fails the hand-off as a cut file does.
    entry->HoldToListedSize(listed);
    manifest.AddManifestFile(entry);
}

} // namespace

KelmTarget::KelmTarget(NeverNull<TargetManager> const& manager, IString const& configurationPath,
                       List<String>& dataFiles)
    : Target(TargetType, manager, configurationPath, PollSeconds), _displayName(""),
      _configurationPath(configurationPath), _plainConfiguration(false)
{
    _dataFiles.Claim(dataFiles);
    // Sizes are stored in the order of _dataFiles; the hand-off pairs them by index, so neither
    // list may be reordered or changed alone.
    _listedSizes.reserve(static_cast<size_t>(_dataFiles.Count()));
    for (String* dataFile : _dataFiles)
        _listedSizes.push_back(ListedSize(*dataFile));
}

KelmTarget::~KelmTarget()
{
    XTrace::Info("Deleting kelmtarget");
}

IString const& KelmTarget::GetDisplayName() const
{
    return _displayName;
}

void KelmTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    (void)credentials;
    bool zip = _configurationPath.EndsWith(ZipEnding);
    String serial;
    if (zip) {
        // Kept as a member because its extracted path is needed again by
        // CheckExtractedConfiguration and by the hand-off.
        _extractor = std::make_unique<KelmExtractArrayConfigFromFerrowZip>(_configurationPath);
        if (!_extractor->_ok) {
            XTrace::Error("Failed to extract the ArrayConfig.xml from the ferrow ZIP file");
            Fail(FixedString(Strings::Table[ExtractFailedMessage], FormatArgs(_configurationPath)));
            return;
        }
        // False means that the helper has already called Fail; reporting here as well would send a
        // second error.
        if (!SerialFromZipName(serial))
            return;
    } else {
        if (!SerialFromArrayConfig(serial))
            return;
        _plainConfiguration = true;
    }

    // Must come before the path check, since an empty search text would say nothing about the data
    // files. Both helpers can return true with an empty serial.
    if (serial.empty()) {
        XTrace::Error("Unable to find the serial number from the ArrayConfig.xml");
        Fail(Strings::Table[MismatchMessage]);
        return;
    }
    String upperSerial;
    upperSerial.CopyToUpper(serial);
    // Both sides are upper-cased, so serial "abc123" matches "/data/ABC123/p1.qbx". The whole path
    // is searched, so a folder name can supply the match. With no data files the loop passes.
    for (String* dataFile : _dataFiles) {
        String upperPath;
        upperPath.CopyToUpper(*dataFile);
        if (!upperPath.Contains(upperSerial.GetPtr())) {
            XTrace::Error("Problem encountered while parsing ferrow ZIP file: {0,s}", FormatArgs(_configurationPath));
            Fail(Strings::Table[MismatchMessage]);
            return;
        }
    }
    if (_plainConfiguration) {
        OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
        return;
    }
    // A plain configuration needs no such step, as its serial was read from its own text. The
    // serial goes along in its original case, and that search does not change case.
    CheckExtractedConfiguration(serial);
}

bool KelmTarget::SerialFromZipName(String& serial)
{
    FixedString name;
    Path::GetFilename(_configurationPath, name);
    // In "ABC123_SPA.zip" the mark is found at 6, so characters 0 to 5 become the serial. A name
    // that starts with "_SP" gives 0 and an empty serial, which Authenticate refuses.
    int end = name.Find("_SP");
    if (end < 0) {
        XTrace::Error("Problem encountered while parsing ferrow ZIP file: {0,s}", FormatArgs(_configurationPath));
        Fail(Strings::Table[MismatchMessage]);
        return false;
    }
    serial.Substring(name, 0, end);
    return true;
}

bool KelmTarget::SerialFromArrayConfig(String& serial)
{
    File file;
    if (file.OpenFileForReading(_configurationPath) != 0) {
        Fail(Strings::Table[MismatchMessage]);
        return false;
    }
    FixedString line;
    while (file.ReadLine(line)) {
        if (!line.BeginsWith(SerialTag))
            continue;
        int start = SerialTag.GetLength();
        // The search starts behind the tag, which is 25 characters long: with ABC123 following it,
        // start is 25, end is 31 and 6 characters are taken. Without a closing bracket the serial
        // stays empty.
        int end = line.Find("<", start);
        if (end >= 0)
            serial.Substring(line, start, end - start);
        // Only the first line that begins with the tag counts, whether or not it gave a serial.
        break;
    }
    return true;
}

void KelmTarget::CheckExtractedConfiguration(String const& serial)
{
    File file;
    if (file.OpenFileForReading(_extractor->_extractedPath) != 0) {
        XTrace::Error("Problem encountered while parsing ferrow ZIP file: {0,s}", FormatArgs(_configurationPath));
        Fail(Strings::Table[UnprocessableConfigMessage]);
        return;
    }
    FixedString text;
    // Stays -1 when the read throws, so the message below reports an unreadable file and not a
    // missing serial.
    int result = -1;
    try {
        result = file.ReadTextFileAsString(text);
    } catch (RuntimeException const& error) {
        // A UTF-16 configuration is a failed read like any other, not the end of the process
        // (Authenticate runs on a pool thread, where an escaping exception ends the run).
        XTrace::Error(error);
    }
    // The text decides, not the result: a read that returned an error still passes if the text it
    // delivered holds the serial. The result only selects the trace line.
    if (text.Contains(serial.GetPtr())) {
        OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
        return;
    }
    if (result == 0)
        XTrace::Error("Unable to find serial number {0,s} in extracted ArrayConfig file: {1,s}",
                      FormatArgs(serial, _extractor->_extractedPath));
    else
        XTrace::Error("Unable to read contents of extracted ArrayConfig file: {0,s}",
                      FormatArgs(_extractor->_extractedPath));
    Fail(Strings::Table[MismatchMessage]);
}

void KelmTarget::AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest)
{
    manifest->_assetType = AssetType;
    String instanceId;
    // Every stored name needs the id, so without one no entry is added.
    if (!ZelvanManifest::GetInstanceUniqueId(instanceId))
        return;

    if (_plainConfiguration) {
        FixedString name;
        Path::GetFilename(_configurationPath, name);
        AddEntry(*manifest, _configurationPath, instanceId, name, ArrayConfigType);
    } else if (!_extractor) {
        XTrace::Error("KelmTarget::AddZelvanManifestFiles().  No arrayconfig.");
        return;
    } else {
        AddEntry(*manifest, _extractor->_extractedPath, instanceId, _extractor->_storedName, ArrayConfigType);
    }

    // Without data files there is no first name to choose the type by: only the configuration.
    if (_dataFiles.Count() == 0)
        return;
    FixedString firstName;
    Path::GetFilename(*_dataFiles[0], firstName);
    String upperFirst;
    upperFirst.CopyToUpper(firstName);
    // The first file's ending sets the type for all data files: "a.qbx" first gives QbxType to the
    // whole list, and any other ending gives QbzType.
    int dataType = upperFirst.EndsWith(StaticString(".QBX")) ? QbxType : QbzType;
    for (int i = 0; i < _dataFiles.Count(); ++i) {
        FixedString name;
        Path::GetFilename(*_dataFiles[i], name);
        AddEntry(*manifest, *_dataFiles[i], instanceId, name, dataType, _listedSizes[static_cast<size_t>(i)]);
    }
}

void KelmTarget::Fail(IString const& text)
{
    NeverNullTransfer<CommunicationError> error = GenerateError(KelmError, text);
    _status = ErrorStatus;
    OnCommunicationError(error);
}

} // namespace Qorva
