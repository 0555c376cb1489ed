#include "Core/Net/Ssl/MetaTagAccess.h"

#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/TerminalText.h"

namespace Qorva {

OstivMetaTag::OstivMetaTag() : _valid(false) {}

OstivMetaTag::~OstivMetaTag() = default;

bool OstivMetaTag::IsFeatureEnabled(IString const& name) const
{
    bool const* enabled = _featureToggles.GetItem(name);
    return enabled != nullptr && *enabled;
}

void ThrowNoEmbeddedMetaTag()
{
    throw RuntimeException("No Config Found. Please specify config file in the arguments - i.e. --metafile=FILE");
}

// The user's own name for the file goes into a message that reaches the console whole: a line
// feed in it is shown escaped, never as a break that would make the name look like another.
void ThrowInvalidMetaFile(IString const& path)
{
    FixedString message("Config file {0,s} was not found or is invalid.", FormatArgs(TerminalName(path)));
    throw RuntimeException(string_span(message.GetPtr()));
}

void ThrowUnopenedConfigFile(IString const& path, std::string const& cause)
{
    FixedString message("Config file {0,s} could not be opened: {1,s}.", FormatArgs(TerminalName(path), String(cause)));
    throw RuntimeException(string_span(message.GetPtr()));
}

void ThrowMetaFileFailure(IString const& path, OstivMetaTag const& tag)
{
    if (tag._loadFailure.empty())
        ThrowInvalidMetaFile(path);
    FixedString message("Config file {0,s} {1,s}.", FormatArgs(TerminalName(path), tag._loadFailure));
    throw RuntimeException(string_span(message.GetPtr()));
}

Shared<OstivMetaTag> StaticState::GetMetaTag()
{
    Shared<StaticState> state = Instance();
    // Always under the lock: copying the holder while another thread fills it would race.
    StackLock lock(state->_lock);
    // A factory that throws leaves the holder empty, so the next call tries again.
    if (!state->_metaTag) {
        if (state->_makeMetaTag != nullptr)
            state->_metaTag = state->_makeMetaTag(state->_metaFile);
        else if (state->_metaFile.empty())
            ThrowNoEmbeddedMetaTag();
        else
            ThrowInvalidMetaFile(state->_metaFile);
    }
    return state->_metaTag;
}

} // namespace Qorva
