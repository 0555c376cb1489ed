// The special modes: an Arvel or Strelvo array read over its REST API, or the user's array and
// backup-product files checked by a file target, and an existing package uploaded as it is.
// Each mode makes one target, runs the main loop, and hands the result over when the target
// reports (HandOff.cpp).
#include <string>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/RegularFile.h"
#include "Core/Net/Http/Url.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/Secret.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"
#include "TargetFramework/Targets/Files/GenericFilesTarget.h"
#include "TargetFramework/Targets/Files/KelmTarget.h"
#include "TargetFramework/Targets/Files/OracleTarget.h"
#include "TargetFramework/Targets/Files/Tarvo1_2Target.h"

namespace Qorva {

namespace {

using ManifestFile = ZelvanManifest::ManifestFile;

enum Message
{
    MsgAddress = 1,
    MsgCancelling = 7,
    MsgNoDirectory = 28,
    MsgPackageFailed = 58,
    MsgCannotOpenDirectory = 65,
    MsgNoSuchFile = 69,
    MsgIgnoringFile = 75,
    MsgCollectionFailed = 84,
    MsgNoBrondiDb = 89,
    MsgNoTarvoFiles = 90,
    MsgNoTelemetry = 91,
    MsgGatheringOracle = 103,
    MsgPassword = 107,
    MsgUnexpectedResponse = 151,
    MsgUploadOrPackage = 161,
    MsgUsername = 164,
    MsgNotRegularFile = 182,
    MsgNoRandomNumber = 183,
    MsgOpenFileLimit = 184,
    MsgDirectoryNamed = 185,
    MsgArrayAddressWithPassword = 206,
    MsgArrayAddressWithUserName = 224,
    MsgUnusableArrayAddress = 245,
    MsgInputEndedAtArrayPrompt = 258,
};

// The longest answer kept at the address, user and password prompts.
constexpr size_t AnswerLimit = 1023;
constexpr unsigned MaxOracleFiles = 60000;
// Where the Oracle texts send the user when the collection script's output is incomplete.
constexpr char const* SupportAddress = "collector-support@brenvale.example";

// "{folder}/{entry}".
String EntryPath(IString const& folder, IString const& entry)
{
    return String(FixedString("{0,s}/{1,s}", FormatArgs(folder, entry)));
}

bool EndsWith(IString const& text, char const* ending)
{
    return text.EndsWith(StaticString(ending));
}

// Trimmed text of an answer, the answer's bytes wiped.
String TakeAnswer(std::string& answer)
{
    String text(answer.c_str());
    text.Trim();
    for (char& c : answer)
        c = '\0';
    answer.clear();
    return text;
}

// Logs the text at Error and shows it with the support address and a line end.
void ReportOracleProblem(char const* text)
{
    FixedString report("{0,s}{1,s}", FormatArgs(StaticString(text), StaticString(SupportAddress)));
    XTrace::Error("{0,s}", FormatArgs(report));
    report.Append(StaticString("\n"));
    report.StandardOut();
}

// The message about `subject` logged at Error and shown.
void LogAndPrintMessage(int message, IString const& subject)
{
    XTrace::Error("{0,s}", FormatArgs(FixedString(Strings::Table[message], FormatArgs(subject))));
    PrintMessage(message, FormatArgs(subject));
}

// The one file a mode names, when it is a directory, a FIFO, a socket or a device: said on the
// console, since nothing would be left to hand over.
bool RefuseNotRegular(IString const& path)
{
    if (File::ExistsAndIsDirectory(path)) {
        XTrace::Error("{0,s} is a directory, not a regular file.", FormatArgs(path));
        PrintMessage(MsgDirectoryNamed, FormatArgs(path));
        return true;
    }
    if (!LeaveOutIfNotRegular(path.GetPtr()))
        return false;
    PrintMessage(MsgNotRegularFile, FormatArgs(path));
    return true;
}

// Causes that the code which met them has no console to tell: when a mode ends without handing
// its files over, a failed random draw (an instance id, a temporary file's name, a package key)
// or a shortage of descriptors met meanwhile is said on the console.
class HiddenCauses
{
public:
    explicit HiddenCauses(qorva const& app)
        : _app(app), _failedDraws(FailedRandomDraws()), _shortages(DescriptorShortages())
    {
    }
    ~HiddenCauses()
    {
        if (_app._exitCode == qorva::ExitDone)
            return;
        try {
            if (FailedRandomDraws() > _failedDraws) {
                XTrace::Error("The run stopped after a random draw failed.");
                PrintReport(MsgNoRandomNumber);
            }
            if (DescriptorShortages() > _shortages) {
                String const limit(OpenFileLimitText());
                XTrace::Error("The run met the open-file limit (ulimit -n) of {0,s}.", FormatArgs(limit));
                PrintReport(MsgOpenFileLimit, FormatArgs(limit));
            }
        } catch (...) {
            // Also on an exception's way out: nothing more is thrown.
        }
    }

    HiddenCauses(HiddenCauses const&) = delete;
    HiddenCauses& operator=(HiddenCauses const&) = delete;

private:
    qorva const& _app;
    int const _failedDraws;
    int const _shortages;
};

} // namespace

// Files of an Oracle collection folder, its subfolders searched too; stored under their path
// relative to the folder.
void GrabOracleFiles(List<ManifestFile>& files, IString const& folder, IString const& relativePath,
                     unsigned& htmlCount, unsigned& dskCount, unsigned& txtCount)
{
    XTrace::Info("Grabbing files from {0,s}", FormatArgs(folder));
    LocalDirectory directory;
    if (!directory.DoesExistWithReadAccess(folder)) {
        LogAndPrintMessage(MsgNoDirectory, folder);
        return;
    }
    if (directory.Open(folder) != 0) {
        LogAndPrintMessage(MsgCannotOpenDirectory, folder);
        return;
    }
    String entry;
    while (directory.GetNextEntry(entry)) {
        String const path = EntryPath(folder, entry);
        String const relative = EntryPath(relativePath, entry);
        if (File::ExistsAndIsDirectory(path)) {
            GrabOracleFiles(files, path, relative, htmlCount, dskCount, txtCount);
            continue;
        }
        if (LeaveOutIfNotRegular(path.GetPtr()))
            continue;
        String upper;
        upper.CopyToUpper(entry);
        unsigned* counter = EndsWith(upper, ".HTML") ? &htmlCount
                            : EndsWith(upper, ".DSK") ? &dskCount
                            : EndsWith(upper, ".TXT") ? &txtCount
                                                      : nullptr;
        if (counter == nullptr) {
            XTrace::Info("Skipping unknown file type {0,s}", FormatArgs(entry));
            continue;
        }
        ++*counter;
        files.Add(ManifestFile::Allocate(path, relative, 46).Release());
    }
}

void qorva::RunInteractiveBrenvale()
{
    XTrace::Info("Running interactive for Brenvale");
    // Only a hand-off that completed (or a user who cancelled at the first prompts) ends well.
    _exitCode = ExitIncomplete;
    HiddenCauses causes(*this);
    switch (_assetType) {
    case 1: UploadTarvoFolder(); break;
    case 3: UploadKelmFolder(); break;
    case 4: ConnectToArvel(); break;
    case 5: ConnectToStrelvo(); break;
    case 8: UploadOstrandFile(); break;
    case 9: UploadHelvaneFolder(); break;
    case 10: UploadNetbackupFolder(); break;
    case 12: UploadZelvanFile(); break;
    case 21: UploadOracleFolder(); break;
    default: XTrace::Error("Unknown asset type."); break;
    }
    // Whatever way the mode ended, its hidden files are done with: what a failed hand-off kept
    // was linked under names of its own.
    RunTempFiles::DeleteAll();
}

namespace {

// Shows the prompt and reads its answer (echo off when hidden); an answer longer than the prompt
// takes is refused with message 151 and asked again, never cut and used.
ConsoleInput::LineResult AskLine(ConsoleInput& input, int prompt, std::string& answer, bool hidden)
{
    for (;;) {
        PrintMessage(prompt);
        ConsoleInput::LineResult result;
        if (hidden) {
            Terminal console(input.Descriptor());
            console.DisableEcho();
            result = input.ReadLine(answer, AnswerLimit);
            console.EnableEcho();
        } else {
            result = input.ReadLine(answer, AnswerLimit);
        }
        if (result != ConsoleInput::LineTooLong)
            return result;
        if (hidden)
            PrintText("\n");
        PrintMessage(MsgUnexpectedResponse);
    }
}

} // namespace

namespace {

// Input ended at one of the array's prompts: nothing more will come, and nothing was sent.
bool SayInputEnded()
{
    PrintText("\n");
    XTrace::Error("Input ended at an array prompt; nothing was sent.");
    PrintReport(MsgInputEndedAtArrayPrompt);
    return false;
}

} // namespace

bool qorva::GetAddressUsernamePassword(String& address, Credentials& credentials)
{
    std::string answer;
    if (AskLine(_input, MsgAddress, answer, false) == ConsoleInput::EndOfInput)
        return SayInputEnded();
    address = TakeAnswer(answer);
    if (address.empty())
        return true;
    // The arrays take their login at the prompts that follow: a password typed into the address
    // would be used by nothing, yet carried in the target's name, its files and the trace.
    // Refused before anything else is asked or sent; the run ends incomplete.
    UserPartReading const reading = ReadUserPart(address);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        String const shown = ShownAddress(address);
        bool const password = HasPassword(address);
        XTrace::Error("The array address {0,s} holds {1,s}; nothing was sent.", FormatArgs(shown, UserPartWords(address)));
        PrintReport(password ? MsgArrayAddressWithPassword : MsgArrayAddressWithUserName, FormatArgs(shown));
        return false;
    }
    // The prompt takes a host and port: a URL typed there is said as one, never resolved as the
    // host "https"; a port out of range or a host the program cannot reach is not tried.
    AddressFault const fault = HostFaultBeforeUse(address);
    if (fault != AddressFault::None) {
        String const shown = ShownAddress(address);
        XTrace::Error("The array address {0,s} cannot be used: {1,s}; nothing was sent.",
                      FormatArgs(shown, AddressFaultWords(fault)));
        PrintReport(MsgUnusableArrayAddress, FormatArgs(shown, AddressFaultText(fault)));
        return false;
    }

    if (AskLine(_input, MsgUsername, answer, false) == ConsoleInput::EndOfInput)
        return SayInputEnded();
    credentials._userName = TakeAnswer(answer);
    if (credentials._userName.empty())
        return true;

    // No password came: a login with an empty one was not what the user asked for.
    if (AskLine(_input, MsgPassword, answer, true) == ConsoleInput::EndOfInput)
        return SayInputEnded();
    String password = TakeAnswer(answer);
    Secret secret;
    secret.SetFromPlainText(password);
    secret.EncryptAndClearPlainText();
    credentials._password = secret;
    PrintText("\n");
    return true;
}

namespace {

// Both array modes: the address and the login, then the target; nullptr when the user
// cancelled or input ended.
bool AskForArray(qorva& app, String& address, Credentials& credentials)
{
    if (!app.GetAddressUsernamePassword(address, credentials))
        return false;
    if (address.empty() || credentials._userName.empty()) {
        XTrace::Info("User cancelled.");
        PrintMessage(MsgCancelling);
        app._exitCode = qorva::ExitDone;
        return false;
    }
    return true;
}

} // namespace

void qorva::ConnectToArvel()
{
    String address;
    Credentials credentials;
    if (!AskForArray(*this, address, credentials))
        return;
    auto* target = new ArvelArrayTarget(GetThis(), address, IsRunFlagSet(FlagArvelPre42));
    AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    MessageLoop();
}

void qorva::ConnectToStrelvo()
{
    String address;
    Credentials credentials;
    if (!AskForArray(*this, address, credentials))
        return;
    // Compressed answers asked for: a cluster's performance lists are large.
    auto* target = new StrelvoTarget(GetThis(), address, true);
    AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
    MessageLoop();
}

void qorva::StartModeTarget(Target* target)
{
    AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>());
    MessageLoop();
}

bool qorva::OpenModeFolder(IString const& folder, LocalDirectory& directory)
{
    if (!directory.DoesExistWithReadAccess(folder)) {
        XTrace::Error("The folder {0,s} does not exist.", FormatArgs(folder));
        PrintMessage(MsgNoDirectory, FormatArgs(folder));
        return false;
    }
    if (directory.Open(folder) != 0) {
        XTrace::Error("Failed to open directory \"{0,s}\".", FormatArgs(folder));
        PrintMessage(MsgCannotOpenDirectory, FormatArgs(folder));
        return false;
    }
    return true;
}

void qorva::UploadZelvanFile()
{
    XTrace::Info("Uploading ZELVAN: {0,s}", FormatArgs(_modeArgument));
    if (!File::Exists(_modeArgument)) {
        XTrace::Error("The file does not exist.");
        PrintMessage(MsgNoSuchFile, FormatArgs(_modeArgument));
        return;
    }
    if (RefuseNotRegular(_modeArgument))
        return;
    if (!_uploader.IsNull()) {
        XTrace::Error("You cannot call UploadZelvans() while the uploader is already in progress.");
        return;
    }
    if (!_manifest.IsNull()) {
        XTrace::Error("You may not call UploadZelvans() while an ZELVAN Package File is being generated.");
        return;
    }
    _manifest.Assign(CanBeNullTransfer<ZelvanManifest>(new ZelvanManifest()));
    _manifest->_assetType = 12;
    _manifest->AddManifestFile(ManifestFile::Allocate(_modeArgument, ZelvanManifest::ZelvanFileType));
    if (_manifest->_files.Count() == 0) {
        _manifest.DeletePtr();
        XTrace::Error("No files in the manifest!");
        PrintReportText("No files in the manifest to upload!\n");
        return;
    }
    if (RefuseNonUtf8Names())
        return;
    // What the file itself lacks is said first; nothing is sent either way.
    if (!HasUploaderAddress()) {
        _manifest.DeletePtr();
        return;
    }
    StartUploader();
    MessageLoop();
}

void qorva::UploadOstrandFile()
{
    if (!File::Exists(_modeArgument)) {
        XTrace::Error("The file {0,s} does not exist", FormatArgs(_modeArgument));
        PrintMessage(MsgNoSuchFile, FormatArgs(_modeArgument));
        return;
    }
    if (RefuseNotRegular(_modeArgument))
        return;
    String id;
    if (!ZelvanManifest::GetInstanceUniqueId(id))
        return;
    String storedName;
    int type = ManifestFile::GetFilenameAndType(_modeArgument, 8, id, storedName);
    List<ManifestFile> files;
    files.Add(ManifestFile::Allocate(_modeArgument, storedName, type).Release());
    StartModeTarget(new GenericFilesTarget(GetThis(), files, 8, 13, true));
}

namespace {

// The Helvane and NetBackup folders: every file of the folder itself, none of its subfolders.
// False when no instance id could be drawn for their stored names.
bool CollectPlainFolder(IString const& folder, LocalDirectory& directory, int assetType, List<ManifestFile>& files)
{
    SimpleList<String> paths;
    String entry;
    while (directory.GetNextEntry(entry)) {
        String const path = EntryPath(folder, entry);
        if (File::ExistsAndIsDirectory(path)) {
            XTrace::Info("Skipping directory {0,s}", FormatArgs(entry));
            continue;
        }
        if (LeaveOutIfNotRegular(path.GetPtr()))
            continue;
        XTrace::Info("Adding file {0,s}", FormatArgs(path));
        paths.Add(path);
    }
    String id;
    if (!ZelvanManifest::GetInstanceUniqueId(id))
        return false;
    for (String const& path : paths) {
        File file;
        if (file.OpenFileForReading(path) != 0) {
            XTrace::Error("Failed to open file for reading: {0,s}", FormatArgs(path));
            continue;
        }
        if (file.GetFileSize() == 0) {
            XTrace::Info("Skipping file of zero size: {0,s}", FormatArgs(path));
            continue;
        }
        String storedName;
        int type = ZelvanManifest::ManifestFile::GetFilenameAndType(path, assetType, id, storedName);
        files.Add(ZelvanManifest::ManifestFile::Allocate(path, storedName, type).Release());
    }
    return true;
}

} // namespace

void qorva::UploadHelvaneFolder()
{
    UploadPlainFolder(9, 14);
}

void qorva::UploadNetbackupFolder()
{
    UploadPlainFolder(10, 15);
}

void qorva::UploadPlainFolder(int assetType, int targetType)
{
    LocalDirectory directory;
    if (!OpenModeFolder(_modeArgument, directory))
        return;
    List<ManifestFile> files;
    if (!CollectPlainFolder(_modeArgument, directory, assetType, files))
        return;
    // An empty list throws here and ends the run (status 1).
    StartModeTarget(new GenericFilesTarget(GetThis(), files, assetType, targetType, true));
}

void qorva::UploadTarvoFolder()
{
    String id;
    if (!ZelvanManifest::GetInstanceUniqueId(id))
        return;
    XTrace::Info("Tarvo folder: {0,s}", FormatArgs(_modeArgument));
    LocalDirectory directory;
    if (!OpenModeFolder(_modeArgument, directory))
        return;

    List<ManifestFile> files;
    bool database = false;
    bool telemetry = false;
    // Settled by the first telemetry file listed: TTP/BTP files are asset 1, DCF files asset 2.
    int assetType = 0;
    String entry;
    while (directory.GetNextEntry(entry)) {
        String const path = EntryPath(_modeArgument, entry);
        if (File::ExistsAndIsDirectory(path)) {
            XTrace::Info("Skipping directory {0,s}", FormatArgs(path));
            continue;
        }
        if (LeaveOutIfNotRegular(path.GetPtr()))
            continue;
        if (entry.Compare("brondi_db.bin") == 0) {
            String storedName(FixedString("Instance{0,s}/{1,s}", FormatArgs(id, entry)));
            files.Add(ManifestFile::Allocate(path, storedName, Tarvo1_2Target::BrondiDbType).Release());
            database = true;
            continue;
        }
        if (assetType == 0) {
            String upper;
            upper.CopyToUpper(entry);
            if (upper.Contains(".TTP") || upper.Contains(".BTP")) {
                assetType = 1;
            } else if (EndsWith(upper, ".DCF.GZ")) {
                assetType = 2;
            } else {
                XTrace::Error("Skipping unknown file type {0,s}", FormatArgs(entry));
                continue;
            }
        }
        String storedName;
        int type = ManifestFile::GetFilenameAndType(path, assetType, id, storedName);
        files.Add(ManifestFile::Allocate(path, storedName, type).Release());
        telemetry = true;
    }

    if (!database || !telemetry) {
        XTrace::Error("Missing required TARVO files.");
        PrintMessage(MsgNoTarvoFiles);
        if (!telemetry)
            PrintMessage(MsgNoTelemetry);
        if (!database)
            PrintMessage(MsgNoBrondiDb);
        return;
    }
    StartModeTarget(new Tarvo1_2Target(GetThis(), files));
}

void qorva::UploadKelmFolder()
{
    LocalDirectory directory;
    if (!OpenModeFolder(_modeArgument, directory))
        return;
    List<String> dataFiles;
    String configuration;
    String entry;
    while (directory.GetNextEntry(entry)) {
        String const path = EntryPath(_modeArgument, entry);
        if (File::ExistsAndIsDirectory(path)) {
            XTrace::Info("Skipping directory {0,s}", FormatArgs(path));
        } else if (LeaveOutIfNotRegular(path.GetPtr())) {
            // A FIFO, a socket or a device: reading it could wait for ever (the line is logged).
        } else if (EndsWith(path, ".qbx")) {
            XTrace::Info("Adding qbx file {0,s}", FormatArgs(path));
            dataFiles.Add(new String(path));
        } else if (configuration.empty() && EndsWith(path, ".zip")) {
            XTrace::Info("Using {0,s} as the Ferrow.zip file.", FormatArgs(path));
            configuration = path;
        } else {
            XTrace::Error("Ignoring file {0,s}", FormatArgs(path));
            PrintMessage(MsgIgnoringFile, FormatArgs(path));
        }
    }
    // The target judges what it was given, an empty configuration path included.
    StartModeTarget(new KelmTarget(GetThis(), configuration, dataFiles));
}

void qorva::UploadOracleFolder()
{
    PrintMessage(MsgGatheringOracle);
    List<ManifestFile> files;
    unsigned html = 0;
    unsigned dsk = 0;
    unsigned txt = 0;
    GrabOracleFiles(files, _modeArgument, StaticString("collection"), html, dsk, txt);
    if (html == 0) {
        ReportOracleProblem("At least one *.html (AWR) file is required for upload.  Please check the script output "
                            "again.  If no *.html files are present, please contact ");
        return;
    }
    if (dsk == 0) {
        ReportOracleProblem("At least one *.dsk file is required for upload.  Please check the script output again.  "
                            "If the *.dsk file is missing, please contact ");
        return;
    }
    if (html + dsk + txt > MaxOracleFiles) {
        FixedString text("Target Collection Folders have too many files. Please limit the number of files in the "
                         "upload to fewer than {0,n}}.\n",
                         FormatArgs(static_cast<int>(MaxOracleFiles)));
        XTrace::Error("{0,s}", FormatArgs(text));
        text.StandardOut();
        return;
    }
    StartModeTarget(new OracleTarget(GetThis(), files));
}

void qorva::OnBrenvaleAuthComplete()
{
    if (GetYesOrNo(Strings::Table[MsgUploadOrPackage])) {
        XTrace::Info("User selected upload option.");
        _uploadProgressState = 0;
        BeginUploadingTargetDataToWebApi();
        return;
    }
    XTrace::Info("User selected option to create ZELVAN package file.");
    FixedString fileName;
    bool reserved;
    {
        // Ctrl-C finds either no name reserved yet or the name it must release.
        std::lock_guard<std::mutex> hold(_packageLock);
        if (_packageAbandoned)
            return;
        reserved = GetUniqueZelvanFilename(fileName);
        if (reserved)
            _packageFileName = String(fileName);
    }
    if (reserved) {
        if (BeginCreatingZelvanPackageFile(fileName))
            return;
        // Nothing is left under a reserved name that no package will fill.
        ReleasePackageName();
    }
    PrintReport(MsgPackageFailed);
    Exit();
}

void qorva::OnBrenvaleCommError()
{
    PrintReport(MsgCollectionFailed);
    Exit();
}

} // namespace Qorva
