// ZelvanProgress: what the package writer reports to its owner, on the writer's thread.
#pragma once

#include <cstdint>

#include "FileFormats/Zelvan/QorvaManifestProgress.h"

namespace Qorva {

class ZelvanProgress : public QorvaManifestProgress
{
public:
    static constexpr int Written = 0;
    static constexpr int Failed = 1;
    static constexpr int Cancelled = 2;

    // Once per package, with Written, Failed or Cancelled.
    virtual void OnZelvanFileComplete(int code) { (void)code; }
    virtual void OnZelvanProgress(int64_t done, int64_t total)
    {
        (void)done;
        (void)total;
    }
};

} // namespace Qorva
