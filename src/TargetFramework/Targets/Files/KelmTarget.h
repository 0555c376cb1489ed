// KelmTarget: checks that a Kelm array's QBX performance files belong with its configuration
// (a Ferrow diagnostic zip or an ArrayConfig.xml) - one serial number, read from the
// configuration, in every data file's path - and hands them to the package manifest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Collecting/Kelm/KelmExtractArrayConfigFromFerrowZip.h"
#include "Core/Containers/List.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Framework/Target.h"

namespace Qorva {

class KelmTarget : public Target
{
public:
    static constexpr int TargetType = 9;
    static constexpr int AssetType = 3;
    static constexpr int PollSeconds = 120;
    static constexpr int ErrorStatus = 4;
    // 0x20001770: fatal, cause 6000.
    static constexpr int KelmError = 0x20001770;

    static constexpr int ArrayConfigType = 12;
    static constexpr int QbxType = 11;
    static constexpr int QbzType = 39;

    // Takes the data files' paths over (the caller's list ends empty) and measures them: the
    // entries are made only at the hand-off, and held to these sizes.
    KelmTarget(NeverNull<TargetManager> const& manager, IString const& configurationPath, List<String>& dataFiles);
    ~KelmTarget() override;

    // Empty.
    IString const& GetDisplayName() const override;
    // Completes, or reports one 0x20001770 error with console message 80, 14 or 11.
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    // The configuration (the extracted one for a zip), then the data files, under one new
    // instance id; whatever the target's status.
    void AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest) override;

    String _displayName;
    List<String> _dataFiles;
    // Each data file's size when the target was made from the folder's listing; -1 for one that
    // was no regular file or could not be looked at then.
    std::vector<int64_t> _listedSizes;
    String _configurationPath;
    std::unique_ptr<KelmExtractArrayConfigFromFerrowZip> _extractor;
    bool _plainConfiguration;

private:
    // The serial from the zip's file name ("ABC123_SPA.zip" gives "ABC123"); false after the
    // report.
    bool SerialFromZipName(String& serial);
    // The serial from the configuration's <DURN:Id type="Property"> line; false after the report.
    bool SerialFromArrayConfig(String& serial);
    // The extracted configuration's text (its first 10 MiB) holds the serial.
    void CheckExtractedConfiguration(String const& serial);
    // The one outcome of a failed check: error status, then the error to the main thread.
    void Fail(IString const& text);
};

} // namespace Qorva
