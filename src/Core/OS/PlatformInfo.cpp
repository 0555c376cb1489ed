/*
 * Collects the host name, the operating system text and the domain once, in the constructor, and
 * afterwards only renders those fields. GetJson turns them into a JSON object with a fresh
 * timestamp, and GetTempFile writes that object's text to a file. GetUniqueId hashes host and
 * domain and keeps the result in _uniqueId, so a later change to either field does not alter an
 * identifier already computed.
 */
#include "Core/OS/PlatformInfo.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/Hash.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Json/Json.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

namespace {

constexpr int HostNameSize = 256;

// NotStarted comes with an errno value in `error`; NoLines and Line come with a filled `outcome`
// instead.
enum class CommandResult { NotStarted, NoLines, Line };

// The first output line of a command run through the local shell; `error` is why it could not
// be started, `outcome` how it ended.
CommandResult FirstLineOf(const char* command, String& line, int& error, CommandOutcome& outcome)
{
    LocalShellCommand shell;
    if (shell.Script(StaticString(command), 0, readresponse_default) != 0) {
        // Saved at once, before another library call can overwrite errno.
        error = errno;
        return CommandResult::NotStarted;
    }
    bool const answered = shell.GetNextLine(line);
    String rest;
    // Reads the remaining output to its end and drops it, so that the outcome is asked for only
    // once the command has nothing more to say.
    while (answered && shell.GetNextLine(rest)) {
    }
    outcome = shell.LastOutcome();
    return answered ? CommandResult::Line : CommandResult::NoLines;
}

} // namespace

PlatformInfo::PlatformInfo(const String& collector)
    : _collector(collector), _host(HostNameSize), _operatingSystem(""), _domain(""), _platform("linux"), _uniqueId("")
{
    QORVA_FRAME();
    // One byte stays zero: gethostname does not terminate a name that fills the buffer.
    gethostname(const_cast<char*>(_host.GetPtr()), HostNameSize - 1);

    int error = 0;
    CommandOutcome outcome;
    switch (FirstLineOf("uname -srp", _operatingSystem, error, outcome)) {
    case CommandResult::NotStarted:
        XTrace::Error("Failed to run uname: {0,s}.", FormatArgs(String(DescribeFileError(error))));
        // Returning here skips domainname as well, so both the operating system text and the
        // domain stay empty.
        return;
    case CommandResult::NoLines:
        XTrace::Error("uname returned no lines.");
        break;
    case CommandResult::Line:
        break;
    }

    String line("");
    // FirstLineOf leaves the outcome untouched when the command does not start, so without this
    // reset uname's result would be judged as domainname's.
    outcome = CommandOutcome();
    CommandResult const domainname = FirstLineOf("domainname", line, error, outcome);
    // Tested before the switch because a failing command may still have printed a line, which
    // would otherwise be taken for the domain.
    if (outcome.Failed()) {
        // Whatever it printed is no domain.
        XTrace::Error("domainname failed with status {0,n}, saying '{1,s}'; the domain is taken from the host name.",
                      FormatArgs(outcome.status, ShellQuoting::Visible(String(outcome.firstErrorLine.c_str()))));
        _domain = ChooseDomain(_host, StaticString(""), true);
        return;
    }
    switch (domainname) {
    case CommandResult::NotStarted:
        XTrace::Error("Failed to run domainname: {0,s}.", FormatArgs(String(DescribeFileError(error))));
        break;
    case CommandResult::NoLines:
        XTrace::Error("domainname returned no lines.");
        break;
    case CommandResult::Line:
        break;
    }
    _domain = ChooseDomain(_host, line);
}

String PlatformInfo::ChooseDomain(const IString& hostName, const IString& domainnameLine, bool domainnameFailed)
{
    if (!domainnameFailed && !domainnameLine.Contains("not found"))
        return domainnameLine.IsNull() ? String("") : String(domainnameLine);
    int dot = hostName.Find(".");
    if (dot < 0)
        return String("");
    String domain;
    // For "web1.example.org" the dot is at 4 and the length 16, so 11 bytes from offset 5 are
    // copied: "example.org".
    domain.Copy(hostName.GetPtr(), dot + 1, hostName.GetLength() - dot - 1);
    return domain;
}

NeverNullTransfer<Json> PlatformInfo::GetJson() const
{
    QORVA_FRAME();
    // Held by a unique_ptr until the final release, so an exception while properties are added
    // frees the object.
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    root->AddChildPropertyString("Collector", _collector);
    root->AddChildPropertyString("CollectorPlatform", _platform);
    root->AddChildPropertyString("Host", _host);
    root->AddChildPropertyString("Domain", _domain);
    root->AddChildPropertyString("OS", _operatingSystem);
    FixedString timestamp;
    DateTime::UtcNow().FormatXsdDataTime(timestamp);
    root->AddChildPropertyString("Timestamp", timestamp);
    root->AddChildPropertyInt("UtcOffsetMinutes", DateTime::GetUtcOffsetMinutes());
    return NeverNullTransfer<Json>(root.release());
}

Shared<File> PlatformInfo::GetTempFile() const
{
    QORVA_FRAME();
    Shared<File> file(new File());
    if (file->CreateTempFile() != 0) {
        XTrace::Error("Failed to create temp file for platform info.");
        return Shared<File>();
    }
    // GetJson hands over ownership; the object is freed on each way out of this method.
    std::unique_ptr<Json> json(GetJson().Release());
    if (file->Write(json->ToString()) != 0) {
        XTrace::Error("Error writing JSON to platform info temp file.");
        return Shared<File>();
    }
    return file;
}

const IString& PlatformInfo::GetUniqueId()
{
    QORVA_FRAME();
    // An empty value means "not computed yet"; the Base64 text of a digest is never empty.
    if (!_uniqueId.empty())
        return _uniqueId;
    String text(_host);
    // Joined without a separator: "web1" and "example.org" are hashed as "web1example.org".
    // Changing this changes every identifier.
    text.Append(_domain.GetPtr());
    Buffer bytes(text.GetLength());
    if (text.GetLength() > 0)
        bytes.Copy(text.GetPtr(), 0, text.GetLength());
    Sha256 algorithm;
    std::unique_ptr<Hash> hash(algorithm.GetHash().Release());
    // With no text at all nothing is fed in, and the digest is that of empty input.
    if (bytes.GetSize() > 0)
        hash->HashBytes(NeverNull<Buffer>(&bytes), 0, bytes.GetSize());
    std::unique_ptr<Buffer> digest(hash->GetHashValue().Release());
    Base64::Encode(NeverNull<Buffer>(digest.get()), _uniqueId);
    return _uniqueId;
}

} // namespace Qorva
