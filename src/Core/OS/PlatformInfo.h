// PlatformInfo: the description of the machine the collector runs on (collector, host, domain,
// operating system), written as the "HostInfo.json" document.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class File;
class Json;

class PlatformInfo
{
public:
    // Runs "uname -srp" and "domainname" through the local shell; a command that fails leaves
    // its field empty after an Error line. Never throws for a failed command.
    explicit PlatformInfo(const String& collector);

    // A new object with "Collector", "CollectorPlatform", "Host", "Domain", "OS", "Timestamp"
    // (UTC, xsd:dateTime) and "UtcOffsetMinutes", in this order; the caller owns it.
    NeverNullTransfer<Json> GetJson() const;
    // A new self-deleting temporary file holding the JSON text, left open at its end; empty on
    // failure.
    Shared<File> GetTempFile() const;
    // Base64 of the SHA-256 digest of the host name followed by the domain; computed once.
    const IString& GetUniqueId();

    // The domain for a host name and the first line "domainname" printed: a shell's "not found"
    // answer (the command is missing), or a domainname that failed, gives the host name's part
    // after its first '.'.
    static String ChooseDomain(const IString& hostName, const IString& domainnameLine, bool domainnameFailed = false);

    String _collector;
    FixedString _host;
    String _operatingSystem;
    String _domain;
    String _platform;
    String _uniqueId;
};

} // namespace Qorva
