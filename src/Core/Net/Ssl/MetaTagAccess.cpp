#include "Core/Net/Ssl/MetaTagAccess.h"

#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

Shared<OstivMetaTag> OstivMetaTag::MakeFromEmbedded()
{
    throw RuntimeException("No Config Found. Please specify config file in the arguments - i.e. metafile=meta.xml");
}

Shared<OstivMetaTag> OstivMetaTag::MakeFromMetaFile(IString const& path)
{
    FixedString message("Config file {0,s} was not found or is invalid.", FormatArgs(path));
    throw RuntimeException(string_span(message.GetPtr()));
}

Shared<OstivMetaTag> StaticState::GetMetaTag()
{
    Shared<StaticState> state = Instance();
    Shared<OstivMetaTag> metaTag = state->_metaTag;
    if (metaTag)
        return metaTag;
    StackLock lock(state->_lock);
    if (!state->_metaTag)
        state->_metaTag = OstivMetaTag::MakeFromEmbedded();
    return state->_metaTag;
}

} // namespace Qorva
