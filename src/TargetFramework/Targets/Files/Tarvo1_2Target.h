// Tarvo1_2Target: checks a Tarvo 1/2 array's telemetry files and configuration database before
// they are packed or uploaded - a supported database, one array identifier (CAL ID) in every
// telemetry file, and that identifier in the database.
#pragma once

#include "TargetFramework/Targets/Files/GenericFilesTarget.h"

namespace Qorva {

class Tarvo1_2Target : public GenericFilesTarget
{
public:
    static constexpr int AssetType = 1;
    static constexpr int TargetType = 10;

    // File types of the Tarvo folder mode.
    static constexpr int TtpType = 1;
    static constexpr int TtpGzType = 2;
    static constexpr int BtpType = 3;
    static constexpr int BtpGzType = 4;
    static constexpr int BrondiDbType = 6;

    // Fatal error codes, causes 7000 to 7005.
    static constexpr int UnsupportedFileError = 0x20001B58;
    static constexpr int MixedCalIdError = 0x20001B59;
    static constexpr int InvalidTelemetryError = 0x20001B5A;
    static constexpr int UnsupportedDatabaseError = 0x20001B5B;
    static constexpr int MissingCalIdError = 0x20001B5D;

    // An empty list is refused (GenericFilesTarget's exception).
    Tarvo1_2Target(NeverNull<TargetManager> const& manager, List<ManifestFile>& files);
    ~Tarvo1_2Target() override;

    // Checks the files in list order and stops at the first failure, which is its one report;
    // the database search runs only after every file passed.
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
};

} // namespace Qorva
