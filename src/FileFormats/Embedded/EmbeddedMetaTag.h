// Where the embedded meta-tag loaders find the build's block and public key.
//
// The build settings QORVA_EMBEDDED_METATAG_BLOCK and QORVA_EMBEDDED_METATAG_KEY name the block
// file (the whole 32,769-byte area) and the PEM public key that opens it; they are compiled in.
// The key is public and kept as plain PEM. A build without them carries no embedded tag: both
// loaders return false and the program needs a meta file (--metafile=).
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class IString;

// The size of the embedded data area.
constexpr int EmbeddedMetaTagSize = 32769;

// The public key's PEM text into `pem`; false when the build has none. The program name is not
// used on this platform.
bool LoadEmbeddedPem(IString const& programName, NeverNull<Buffer>& pem);
// A copy of the whole block into `block`; false when the build has none.
bool LoadEmbedded(IString const& programName, NeverNull<Buffer>& block);

// Puts another block and key in place of the build's for the rest of the process (empty
// buffers: none), for programs that check blocks made elsewhere - the configuration probe and
// the tests. Call it before the tag is loaded.
void ReplaceEmbeddedMetaTag(Buffer const& block, Buffer const& pem);

} // namespace Qorva
