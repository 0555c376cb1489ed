/*
 * Holds a list of package entries until the manifest takes them. One constructor claims a finished
 * list, the other builds the entries from the path texts of a JSON configuration. Authenticate
 * contacts nothing: it completes or fails on the entry count alone. The hand-off then moves the
 * entries out, so it works once per target.
 */
#include "TargetFramework/Targets/Files/GenericFilesTarget.h"

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

namespace {

StaticString const NoAddress("");

} // namespace

GenericFilesTarget::GenericFilesTarget(NeverNull<TargetManager> const& manager, List<ManifestFile>& files,
                                       int assetType, int targetType, bool refuseEmpty)
    : Target(targetType, manager, NoAddress, PollSeconds), _assetType(assetType)
{
    // Claimed before the count is checked, so the caller's list is given up even when the
    // constructor then throws.
    _files.Claim(files);
    if (refuseEmpty && _files.Count() == 0)
        RefuseEmpty();
}

GenericFilesTarget::GenericFilesTarget(NeverNull<TargetManager> const& manager, NeverNull<Json> const& configuration,
                                       int assetType, int targetType)
    : Target(targetType, manager, NoAddress, PollSeconds), _assetType(assetType)
{
    QORVA_FRAME();
    // Only the presence of the property is checked; its value is not used here.
    if (configuration->_children.GetItem(StaticString("Extension")) == nullptr) {
        XTrace::Error("Targets that derive from GenericFilesTarget must have an Extension property in the JSON config.");
        throw Exception(string_span(""));
    }
    Json* paths = configuration->_children.GetItem(StaticString("Files"));
    if (paths == nullptr) {
        XTrace::Error("Targets that derive from GenericFilesTarget must have an Files property in the JSON config.");
        throw Exception(string_span(""));
    }
    String instanceId;
    // Like a configuration without its files, no target is made (the draw logged why).
    if (!ZelvanManifest::GetInstanceUniqueId(instanceId))
        throw Exception(string_span(""));
    // The instance id is drawn once, before the loop, so that the stored names of all entries are
    // built from the same one.
    for (Json* item : paths->_items) {
        String storedName;
        int fileType = ManifestFile::GetFilenameAndType(item->_stringValue, _assetType, instanceId, storedName);
        _files.Add(ManifestFile::Allocate(item->_stringValue, storedName, fileType).Release());
    }
    if (_files.Count() == 0)
        RefuseEmpty();
}

GenericFilesTarget::~GenericFilesTarget() = default;

IString const& GenericFilesTarget::GetDisplayName() const
{
    return ZelvanManifest::AssetTypeToString(_assetType);
}

void GenericFilesTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    (void)credentials;
    if (_files.Count() > 0) {
        OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
        return;
    }
    ReportFailure(NoManifestFilesError, StaticString("No manifest files."));
}

void GenericFilesTarget::AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest)
{
    QORVA_FRAME();
    if (_files.Count() == 0) {
        XTrace::Error("No files in generic files target.");
        throw Exception(string_span(""));
    }
    // Set only after the empty check, so a refused hand-off leaves the manifest's asset type as it
    // was.
    manifest->_assetType = _assetType;
    manifest->AppendClaimManifestFiles(_files);
}

void GenericFilesTarget::ReportFailure(int code, IString const& text)
{
    NeverNullTransfer<CommunicationError> error = GenerateError(code, text);
    // The status changes before the error goes out, so whoever handles the error finds the target
    // already in ErrorStatus.
    _status = ErrorStatus;
    OnCommunicationError(error);
}

void GenericFilesTarget::RefuseEmpty()
{
    // Works from within the constructors because the name comes from _assetType, which their
    // initializer lists have already set.
    XTrace::Error("No files in generic files target: {0,s}", FormatArgs(GetDisplayName()));
    throw Exception(string_span(""));
}

} // namespace Qorva
