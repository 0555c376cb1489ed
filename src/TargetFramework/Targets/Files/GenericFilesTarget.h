// GenericFilesTarget: hands a ready list of package entries, found by a file-upload mode, to the
// package manifest under the mode's asset type; reports success only when it holds files.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "TargetFramework/Framework/Target.h"

namespace Qorva {

class Json;

class GenericFilesTarget : public Target
{
public:
    using ManifestFile = ZelvanManifest::ManifestFile;

    // 0x20001F40: fatal, cause 8000.
    static constexpr int NoManifestFilesError = 0x20001F40;
    static constexpr int PollSeconds = 120;
    static constexpr int ErrorStatus = 4;

    // Takes the caller's entries over (its list ends empty). With refuseEmpty and no entry, logs
    // "No files in generic files target: {name}" and throws an Exception with empty text.
    GenericFilesTarget(NeverNull<TargetManager> const& manager, List<ManifestFile>& files, int assetType,
                       int targetType, bool refuseEmpty);
    // The entries from the "Files" path texts of a JSON description, named and typed by the
    // asset type's rules under one new instance id. Throws without "Extension", "Files" or files.
    GenericFilesTarget(NeverNull<TargetManager> const& manager, NeverNull<Json> const& configuration, int assetType,
                       int targetType);
    ~GenericFilesTarget() override;

    // The asset type's name ("TARVO_1_2", "ORACLE").
    IString const& GetDisplayName() const override;
    // Completes when there is an entry, else reports 0x20001F40 "No manifest files.".
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    // Sets the manifest's asset type and moves every entry, in order, to it. An empty list (a
    // second call too) logs "No files in generic files target." and throws.
    void AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest) override;

    List<ManifestFile> _files;
    int32_t _assetType;

protected:
    // The one outcome of a failed check: error status, then the error to the main thread.
    void ReportFailure(int code, IString const& text);

private:
    void RefuseEmpty();
};

} // namespace Qorva
