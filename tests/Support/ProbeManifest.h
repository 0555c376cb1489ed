// The manifest the probe programs build from their command line: entries of one asset type,
// named by the asset's rule under one instance id, or whole package files of type ZELVAN.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"

namespace Qorva::Test {

inline void AddProbeFiles(ZelvanManifest& manifest, int asset, std::vector<std::string> const& files, bool zelvan)
{
    manifest._assetType = asset;
    String instanceId;
    if (!ZelvanManifest::GetInstanceUniqueId(instanceId))
        throw std::runtime_error("no instance id could be drawn");
    for (std::string const& path : files) {
        if (zelvan) {
            manifest.AddManifestFile(
                ZelvanManifest::ManifestFile::Allocate(String(path), ZelvanManifest::ZelvanFileType));
            continue;
        }
        String storedName;
        int fileType = ZelvanManifest::ManifestFile::GetFilenameAndType(String(path), asset, instanceId, storedName);
        manifest.AddManifestFile(ZelvanManifest::ManifestFile::Allocate(String(path), storedName, fileType));
    }
}

} // namespace Qorva::Test
