// The process's meta tag as StaticState::GetMetaTag makes it, with this library's loaders.
#pragma once

#include "Core/Framework/Reference/Shared.h"

namespace Qorva {

class IString;
class OstivMetaTag;
class StaticState;

// The metafile switch's file when it names one, else the embedded block; throws the
// factories' RuntimeException when the tag does not load.
Shared<OstivMetaTag> MakeProcessMetaTag(IString const& metaFile);

// Lets the state make its meta tag with MakeProcessMetaTag; the program calls it right after
// StaticState::Construct, before anything asks for the tag.
void RegisterMetaTagFactory(StaticState& state);

} // namespace Qorva
