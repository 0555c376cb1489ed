// QorvaManifestProgress: where the bytes of manifest entries are reported while a consumer (the
// package writer, the uploader) works through a manifest.
#pragma once

#include <cstdint>

namespace Qorva {

class QorvaManifestProgress
{
public:
    virtual ~QorvaManifestProgress() = default;
    // Called on the consumer's thread.
    virtual void OnZelvanFileToProgress(int64_t done, int64_t total)
    {
        (void)done;
        (void)total;
    }
};

} // namespace Qorva
