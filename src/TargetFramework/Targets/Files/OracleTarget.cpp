/*
 * Builds on the generic file target and finishes authentication immediately: the credentials are
 * ignored, no file is opened, and success is reported from inside the call itself.
 */
#include "TargetFramework/Targets/Files/OracleTarget.h"

#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

OracleTarget::OracleTarget(NeverNull<TargetManager> const& manager, List<ManifestFile>& files)
    : GenericFilesTarget(manager, files, AssetType, TargetType, true)
{
}

OracleTarget::~OracleTarget() = default;

void OracleTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    (void)credentials;
    OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
}

} // namespace Qorva
