/*
 * Walks the manifest files once, checking each by its type, and carries two results out of the
 * loop: the CAL ID shared by the telemetry files and the path of the database. Only when both are
 * known is the database searched for that ID. A failed check logs, reports one failure and
 * returns, so completion is signalled only at the very end.
 */
#include "TargetFramework/Targets/Files/Tarvo1_2Target.h"

#include "Collecting/Tarvo/GetCalIdFromTarvoTelemetryFile.h"
#include "Collecting/Tarvo/ValidateBrondiDb.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

namespace {

// Console messages.
constexpr int ImplDatabaseMessage = 169;
constexpr int UnsupportedVersionMessage = 170;
constexpr int InvalidTelemetryMessage = 171;
constexpr int MissingCalIdMessage = 172;
constexpr int MixedCalIdMessage = 173;

} // namespace

Tarvo1_2Target::Tarvo1_2Target(NeverNull<TargetManager> const& manager, List<ManifestFile>& files)
    : GenericFilesTarget(manager, files, AssetType, TargetType, true)
{
}

Tarvo1_2Target::~Tarvo1_2Target() = default;

void Tarvo1_2Target::Authenticate(CanBeNull<Credentials> const& credentials)
{
    (void)credentials;
    // Stays empty until a telemetry file supplies an ID, which also serves as the mark that none
    // has been read yet.
    String calId;
    String database;
    for (ManifestFile* file : _files) {
        // Tested before each file, since reading one may take a while. A closing target leaves
        // here with neither a failure nor a completion reported by this method.
        if (IsClosing())
            return;
        String const sourcePath = file->SourcePath();
        switch (file->_fileType) {
        case BrondiDbType: {
            // The upper-cased copy makes the match ignore case, and it covers the whole path, so a
            // folder named "Impl" is refused as well as a file name. The original path is kept for
            // opening the file.
            String upper;
            upper.CopyToUpper(sourcePath);
            if (upper.Contains("IMPL")) {
                XTrace::Error("IMPL brondi_db.bin files are not supported.");
                ReportFailure(UnsupportedDatabaseError, Strings::Table[ImplDatabaseMessage]);
                return;
            }
            // Only the version can be checked here: the telemetry files may come later in the
            // list, so the CAL ID to look for may not be known yet.
            if (!ValidateBrondiDb(sourcePath).IsVersionSupported()) {
                XTrace::Error("Brondi_db.bin version is not supported.");
                ReportFailure(UnsupportedDatabaseError, Strings::Table[UnsupportedVersionMessage]);
                return;
            }
            database = sourcePath;
            break;
        }
        case TtpType:
        case TtpGzType:
        case BtpType:
        case BtpGzType: {
            GetCalIdFromTarvoTelemetryFile telemetry(sourcePath);
            telemetry.Parse();
            if (!telemetry._found) {
                XTrace::Error("TARVO Telemetry file is not valid.");
                ReportFailure(InvalidTelemetryError,
                              FixedString(Strings::Table[InvalidTelemetryMessage], FormatArgs(sourcePath)));
                return;
            }
            // The first telemetry file sets the ID and later ones must equal it: files giving A,
            // A, B fail at the third.
            if (calId.empty()) {
                calId = telemetry._calId;
            } else if (calId.Compare(telemetry._calId) != 0) {
                XTrace::Error("TARVO Telemetry file is not valid.");
                ReportFailure(MixedCalIdError, Strings::Table[MixedCalIdMessage]);
                return;
            }
            break;
        }
        default:
            // The type is a number, so it is first formatted to text by the inner FixedString to
            // fit the string placeholder.
            XTrace::Error("TARVO 1/2 Manfiest file type not supported: {0,s} {1,s}",
                          FormatArgs(file->_storedName, FixedString("{0,n}", FormatArgs(file->_fileType))));
            ReportFailure(UnsupportedFileError, StaticString("Unsupported TARVO file"));
            return;
        }
    }

    // A list can hold telemetry alone or a database alone, and the search below needs both.
    if (database.empty() || calId.empty()) {
        XTrace::Error("Missing the brondi_db.bin file.");
        ReportFailure(MissingCalIdError, StaticString("Missing the brondi_db.bin file."));
        return;
    }
    if (!ValidateBrondiDb(database).DoesFileContainCalId(calId)) {
        XTrace::Error("CAL ID {0,s} is missing from the brondi_db.bin file.", FormatArgs(calId));
        ReportFailure(MissingCalIdError, FixedString(Strings::Table[MissingCalIdMessage], FormatArgs(calId)));
        return;
    }
    OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
}

} // namespace Qorva
