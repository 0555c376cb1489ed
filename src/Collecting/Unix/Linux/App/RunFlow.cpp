// The run after the command line: meta tag, EULA, identity and consent prompts, the web-service
// connection, the configuration read, then replay, special mode or interactive discovery; and
// the console prompts every later step uses.
#include <climits>
#include <memory>
#include <string>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/ProcessUtilities.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"
#include "FileFormats/Config/ConfigFile.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

// The answer buffer of a yes/no prompt held 64 characters with its terminator.
constexpr size_t AnswerLimit = 63;

enum Message
{
    MsgConfigurationName = 40,
    MsgIdentityManaged = 41,
    MsgIdentity = 42,
    MsgConsent = 45,
    MsgEula = 51,
    MsgPressAnyKey = 110,
    MsgReplayConfiguration = 128,
    MsgUnexpectedResponse = 151,
    MsgDoNotUse = 163,
    MsgNo = 165,
    MsgN = 166,
    MsgYes = 167,
    MsgY = 168,
    MsgNoUploaderAddress = 197,
    MsgNoWebServiceAddress = 198,
    MsgInvalidUploaderAddress = 201,
    MsgUploaderAddressWithPassword = 204,
    MsgWebServiceAddressWithPassword = 205,
    MsgUploaderAddressWithUserName = 222,
    MsgWebServiceAddressWithUserName = 223,
    MsgUnusableWebServiceAddress = 244,
    MsgUnusableAppAddress = 246,
};

// No at the identity prompt.
void SendUserToApp(OstivMetaTag const& tag)
{
    PrintMessage(MsgDoNotUse, FormatArgs(ShownAddress(tag.AppUrl)));
}

bool ConfirmIdentity(qorva& app, OstivMetaTag const& tag)
{
    if (!tag.ManagedFirstName.empty())
        return app.GetYesOrNo(TerminalMessage(Strings::Table[MsgIdentityManaged],
                                              FormatArgs(tag.UserDisplayFirstName, tag.UserDisplayLastName,
                                                         tag.UserDisplayCompany, tag.ManagedFirstName,
                                                         tag.ManagedLastName, tag.ManagedCompany, tag.ManagedEmail)));
    return app.GetYesOrNo(
        TerminalMessage(Strings::Table[MsgIdentity],
                        FormatArgs(tag.UserDisplayFirstName, tag.UserDisplayLastName, tag.UserDisplayCompany)));
}

// Where the meta tag came from: the meta file named, or this program's own file, which carries the
// embedded one.
String MetaTagSource(String const& metaFile)
{
    if (!metaFile.empty())
        return metaFile;
    char path[PATH_MAX + 1] = {};
    ssize_t const length = ::readlink("/proc/self/exe", path, PATH_MAX);
    return length > 0 ? String(std::string(path, static_cast<size_t>(length)).c_str())
                      : String(GetProgramName().c_str());
}

bool AddressMissing(String const& address)
{
    String trimmed(address);
    trimmed.Trim();
    return trimmed.empty();
}

} // namespace

int qorva::Run()
{
    XTrace::Info("RUNNING: {0,s}", FormatArgs(StaticState::Platform()._operatingSystem));
    if (IsRunFlagSet(FlagNoRaw)) {
        XTrace::Info("Will ignore raw devices.");
        StaticState::SetNoRawOn();
    }

    // Throws when neither the meta file nor the embedded block gives a valid tag.
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    // The file named is read again: when it no longer loads the run stops, naming it, rather
    // than go on with what an earlier read left in the tag.
    if (!_metaFile.empty()) {
        if (!tag->FromFileInit(_metaFile))
            ThrowMetaFileFailure(_metaFile, *tag);
    } else {
        tag->PlatformLinuxInit();
    }
    // The web application's address is shown to the user to go on by hand: one that cannot be
    // used is refused before anything else, as every other address of the tag is.
    if (tag->_valid && !AppAddressUsable())
        return _exitCode;

    bool special = _specialMode != 0;
    bool webServiceWanted = !IsRunFlagSet(FlagNoWebService) && tag->_valid && !special;

    if (!IsRunFlagSet(FlagAutomate)) {
        if (!GetYesOrNo(Strings::Table[MsgEula]))
            return ExitFailed;
        if (tag->_valid && !ConfirmIdentity(*this, *tag)) {
            SendUserToApp(*tag);
            _exitCode = ExitFailed;
            return _exitCode;
        }
        if (webServiceWanted && !GetYesOrNo(Strings::Table[MsgConsent])) {
            XTrace::Info("User opted not to connect to web service.");
            webServiceWanted = false;
        }
    }
    // The connection is made, or its missing address said, only once the configuration is read
    // too: a replayed one may want no web service.
    _webServiceWanted = webServiceWanted;

    std::unique_ptr<ConfigFile> configuration(new ConfigFile());
    bool const fromStdIn = IsRunFlagSet(FlagConfigFromStdIn);
    bool read = fromStdIn ? configuration->ReadConfigFileFromStdIn() : configuration->ReadConfigFile();
    if (!read && !special && (fromStdIn || File::Exists(Strings::Table[MsgConfigurationName]))) {
        // A saved configuration that cannot be read is said so before anything runs: an
        // unattended run never goes on with part of what was saved, and an interactive one
        // starts a new discovery knowing the file was not taken.
        ReportInvalidConfiguration();
        if (IsRunFlagSet(FlagAutomate))
            return ExitFailed;
    }
    if (read && !special) {
        if (IsRunFlagSet(FlagAutomate) || GetYesOrNo(Strings::Table[MsgReplayConfiguration])) {
            RunFromConfig(*configuration);
            return _exitCode;
        }
        XTrace::Info("User opted to ignore previous config.");
    }
    if (special)
        RunInteractiveBrenvale();
    else if (StartWantedWebService())
        RunInteractive();
    return _exitCode;
}

bool qorva::StartWantedWebService()
{
    if (_webServiceWanted && !IsRunFlagSet(FlagNoWebService) && _webServiceConnection.IsNull())
        return InitWebService();
    return true;
}

bool qorva::InitWebService()
{
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    bool const fromCommandLine = _webServiceAddressGiven || !_webServiceAddress.empty();
    if (!fromCommandLine && tag->_valid)
        _webServiceAddress = tag->WebSeriviceUrl;
    // An option given empty or blank names no address: said as the option's, never taken as
    // the tag having none, nor replaced by the tag's.
    if (fromCommandLine && AddressMissing(_webServiceAddress)) {
        String const shown = ShownAddress(_webServiceAddress);
        XTrace::Error("The collection web service address given by '--webservice' is empty or blank; the run stops.");
        PrintReport(MsgUnusableWebServiceAddress,
                    FormatArgs(shown, String("--webservice"), AddressFaultText(AddressFault::Blank)));
        _exitCode = ExitIncomplete;
        return false;
    }
    if (AddressMissing(_webServiceAddress)) {
        // The run goes on without a connection and the session writes its log: that is the way
        // of a tag made for local use. The user, who may have expected the data to stream, is
        // told at once rather than at the session's end.
        XTrace::Info("No web service url.");
        String const source = MetaTagSource(_metaFile);
        PrintReport(MsgNoWebServiceAddress, FormatArgs(source));
        return true;
    }
    UserPartReading const reading = ReadUserPart(_webServiceAddress);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        RefuseWebServiceAddress(fromCommandLine ? String("--webservice") : MetaTagSource(_metaFile));
        return false;
    }
    // Checked as the uploader's is, before the session begins: an address that cannot be used
    // would otherwise run a whole session that streams nowhere, and a plain http one would send
    // the collector's signature and the session's data in clear.
    AddressFault const fault = ServiceFaultBeforeUse(_webServiceAddress);
    if (fault != AddressFault::None) {
        String const source = fromCommandLine ? String("--webservice") : MetaTagSource(_metaFile);
        String const shown = ShownAddress(_webServiceAddress);
        XTrace::Error("The collection web service address {0,s}, given by '{1,s}', cannot be used: {2,s}; the run "
                      "stops.",
                      FormatArgs(shown, source, AddressFaultWords(fault)));
        PrintReport(MsgUnusableWebServiceAddress, FormatArgs(shown, source, AddressFaultText(fault)));
        _exitCode = ExitIncomplete;
        return false;
    }
    XTrace::Info("Initializing web service: {0,s}", FormatArgs(_webServiceAddress));
    // The connection's worker starts at once but sends nothing before the session begins.
    _webServiceConnection.Assign(CanBeNullTransfer<OstivWebServiceConnection>(new OstivWebServiceConnection(
        NeverNull<IOstivWebServiceConnectionCallback>(this, __LINE__),
        NeverNull<SslCertificate>(&tag->_clientCertificate, __LINE__), _webServiceAddress,
        IsRunFlagSet(FlagLogWebService), IsRunFlagSet(FlagInstalledPackages))));
    return true;
}

void qorva::RefuseWebServiceAddress(String const& source)
{
    // The service knows the collector by its certificate and signature: a password in its address
    // would be used by nothing, and a run that streams nowhere is not what the user asked for.
    String const shown = ShownAddress(_webServiceAddress);
    String host = HostAfterUserPart(_webServiceAddress);
    if (host.empty())
        host = shown;
    XTrace::Error("The collection web service address {0,s}, given by '{1,s}', holds {2,s}: the run stops.",
                  FormatArgs(shown, source, UserPartWords(_webServiceAddress)));
    PrintReport(HasPassword(_webServiceAddress) ? MsgWebServiceAddressWithPassword : MsgWebServiceAddressWithUserName,
                FormatArgs(shown, source, host));
    _exitCode = ExitIncomplete;
}

bool qorva::AppAddressUsable()
{
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    // A tag without one says nothing of it; a user part by every reading is shown masked. A
    // browser opens it: plain http is the user's to judge, since the collector sends nothing there.
    UserPartReading const reading = ReadUserPart(tag->AppUrl);
    if (AddressMissing(tag->AppUrl) || reading == UserPartReading::UserName || reading == UserPartReading::Password)
        return true;
    AddressFault const fault = FaultBeforeUse(tag->AppUrl);
    if (fault == AddressFault::None)
        return true;
    String const source = MetaTagSource(_metaFile);
    String const shown = ShownAddress(tag->AppUrl);
    XTrace::Error("The meta tag in '{0,s}' holds a web application url that cannot be used: {1,s}: {2,s}",
                  FormatArgs(source, shown, AddressFaultWords(fault)));
    PrintReport(MsgUnusableAppAddress, FormatArgs(source, shown, AddressFaultText(fault)));
    _exitCode = ExitIncomplete;
    return false;
}

bool qorva::HasUploaderAddress()
{
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    // Without a usable address every request would fail before it left and be retried as a lost
    // connection: nothing is tried.
    String const source = MetaTagSource(_metaFile);
    if (AddressMissing(tag->UploaderWebSeriviceUrl)) {
        XTrace::Error("The meta tag in '{0,s}' holds no uploader web service url.", FormatArgs(source));
        PrintReport(MsgNoUploaderAddress, FormatArgs(source));
        return false;
    }
    String const& written = tag->UploaderWebSeriviceUrl;
    String const shown = ShownAddress(written);
    // The upload service knows the collector by its signature: a password in its address would
    // be used by nothing. Refused as such whatever else is wrong with the address.
    UserPartReading const reading = ReadUserPart(written);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        XTrace::Error("The meta tag in '{0,s}' holds an uploader web service url with {1,s}: {2,s}",
                      FormatArgs(source, UserPartWords(written), shown));
        PrintReport(HasPassword(written) ? MsgUploaderAddressWithPassword : MsgUploaderAddressWithUserName,
                    FormatArgs(source, shown, HostAfterUserPart(written)));
        return false;
    }
    // Reached over TLS only: a plain http address would send the collector's signature in clear.
    AddressFault const fault = ServiceFaultBeforeUse(written);
    if (fault == AddressFault::None)
        return true;
    XTrace::Error("The meta tag in '{0,s}' holds an uploader web service url that cannot be used: {1,s}: {2,s}",
                  FormatArgs(source, shown, AddressFaultWords(fault)));
    PrintReport(MsgInvalidUploaderAddress, FormatArgs(source, shown, AddressFaultText(fault)));
    return false;
}

bool qorva::IsAnswer(std::string const& line, int index) const
{
    StaticString const& word = Strings::Table[index];
    return line.size() == static_cast<size_t>(word.GetLength()) && line.compare(0, line.size(), word.GetPtr()) == 0;
}

bool qorva::GetYesOrNo(IString const& prompt)
{
    std::string answer;
    for (;;) {
        prompt.StandardOut();
        ConsoleInput::LineResult result = _input.ReadLine(answer, AnswerLimit);
        if (result == ConsoleInput::EndOfInput) {
            // Asking again could only loop: nothing more will come.
            PrintText("\n");
            XTrace::Info("End of input; taking it as no.");
            return false;
        }
        if (result == ConsoleInput::Line) {
            if (IsAnswer(answer, MsgN) || IsAnswer(answer, MsgNo))
                return false;
            if (IsAnswer(answer, MsgY) || IsAnswer(answer, MsgYes))
                return true;
        }
        PrintMessage(MsgUnexpectedResponse);
    }
}

void qorva::PressAnyKey()
{
    if (IsRunFlagSet(FlagAutomate))
        return;
    PrintMessage(MsgPressAnyKey);
    _input.ReadKey();
    PrintText("\n");
}

int qorva::ReadKey()
{
    int key = _input.ReadKey();
    PrintText("\n");
    return key;
}

} // namespace Qorva
