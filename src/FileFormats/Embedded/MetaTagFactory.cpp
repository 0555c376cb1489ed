/*
 * Hands the state a function pointer through which it later builds its tag.
 */
#include "FileFormats/Embedded/MetaTagFactory.h"

#include "Core/Framework/StaticState.h"
#include "Core/Net/Ssl/MetaTagAccess.h"

namespace Qorva {

Shared<OstivMetaTag> MakeProcessMetaTag(IString const& metaFile)
{
    if (metaFile.empty())
        return OstivMetaTag::MakeFromEmbedded();
    // A named file that fails to load throws; the embedded block is no fallback.
    return OstivMetaTag::MakeFromMetaFile(metaFile);
}

void RegisterMetaTagFactory(StaticState& state)
{
    StackLock lock(state._lock);
    state._makeMetaTag = &MakeProcessMetaTag;
}

} // namespace Qorva
