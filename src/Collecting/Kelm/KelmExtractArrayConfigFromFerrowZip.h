// KelmExtractArrayConfigFromFerrowZip: takes a Kelm array's configuration out of its Ferrow
// diagnostic bundle - the first "_sus.zip" entry of the bundle, and in it the first
// "_arrayconfig.xml" entry - into a temporary file.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class KelmExtractArrayConfigFromFerrowZip
{
public:
    // Does all the work; failures are logged here and leave _ok false. The inner zip's
    // temporary copy never outlives the constructor.
    explicit KelmExtractArrayConfigFromFerrowZip(IString const& zipPath);
    // Deletes the extracted configuration.
    ~KelmExtractArrayConfigFromFerrowZip();

    KelmExtractArrayConfigFromFerrowZip(KelmExtractArrayConfigFromFerrowZip const&) = delete;
    KelmExtractArrayConfigFromFerrowZip& operator=(KelmExtractArrayConfigFromFerrowZip const&) = delete;

    bool _ok;
    // The temporary file holding the configuration; empty unless extracted.
    String _extractedPath;
    // "{inner zip base}_{configuration entry name}".
    FixedString _storedName;
    // The "_sus.zip" entry's name without that ending.
    String _innerZipBase;

private:
    void ExtractFromInnerZip(IString const& innerZipPath);
};

} // namespace Qorva
