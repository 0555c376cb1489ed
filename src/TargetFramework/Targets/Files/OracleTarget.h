// OracleTarget: the Oracle folder mode's files, handed over without a check of their own.
#pragma once

#include "TargetFramework/Targets/Files/GenericFilesTarget.h"

namespace Qorva {

class OracleTarget : public GenericFilesTarget
{
public:
    static constexpr int AssetType = 21;
    static constexpr int TargetType = 25;

    // An empty list is refused (GenericFilesTarget's exception).
    OracleTarget(NeverNull<TargetManager> const& manager, List<ManifestFile>& files);
    ~OracleTarget() override;

    // Completes at once: the constructor already refused an empty list.
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
};

} // namespace Qorva
