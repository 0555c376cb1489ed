// The meta tag from a document: a meta file or XML text, parsed, checked and taken over.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Core/Encoding/Base64.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Net/Soap/SoapXmlInDocument.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StringCat.h"
#include "Core/Strings/TerminalText.h"
#include "VmSoap/Ostiv_OstivMetaTag_ostivmeta.h"

namespace Qorva {

namespace {

int const MetaFileInitialCapacity = 16384;

std::string_view View(IString const& text)
{
    return text.IsNull() ? std::string_view() : std::string_view(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// "Enabled Feature Toggles: [ "a", "b"]": the enabled toggles in the order their names first
// appear in the document.
void LogEnabledToggles(OstivMetaTag const& tag, List<Ostiv_FeatureToggleType_ostivmeta> const& features)
{
    StringCat line(256);
    line.Append("Enabled Feature Toggles: [ ");
    std::unordered_set<std::string_view> listed;
    bool first = true;
    for (int i = 0; i < features.Count(); ++i) {
        String const& name = features[i]->name;
        if (!listed.insert(View(name)).second || !tag.IsFeatureEnabled(name))
            continue;
        if (!first)
            line.Append(", ");
        line.Append("\"");
        line.Append(name);
        line.Append("\"");
        first = false;
    }
    line.Append("]");
    XTrace::Info(string_span(line.GetPtr(), line.GetLength()));
}

// Where the reader stopped, as a person editing the file counts: line and column (in bytes) from 1.
std::string DescribeXmlError(std::string_view xml, soapXmlInDocument::soapXmlInException const& error)
{
    std::string out = "is not valid XML: ";
    if (error._index >= 0) {
        size_t const index = std::min(static_cast<size_t>(error._index), xml.size());
        std::string_view const before = xml.substr(0, index);
        size_t const line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        size_t const lineStart = before.rfind('\n');
        size_t const column = lineStart == std::string_view::npos ? index + 1 : index - lineStart;
        out += "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    }
    std::string_view const reason = View(error._reason.empty() ? error._text : error._reason);
    out.append(reason.data(), reason.size());
    return out;
}

} // namespace

Shared<OstivMetaTag> OstivMetaTag::MakeFromMetaFile(IString const& path)
{
    Shared<OstivMetaTag> tag(new OstivMetaTag());
    if (!tag->FromFileInit(path))
        ThrowMetaFileFailure(path, *tag);
    return tag;
}

Shared<OstivMetaTag> OstivMetaTag::MakeFromXml(IString const& xml)
{
    Shared<OstivMetaTag> tag(new OstivMetaTag());
    tag->FromXmlInit(xml);
    return tag;
}

bool OstivMetaTag::FromFileInit(IString const& path)
{
    XTrace::Info("Loading meta tag from external file: {0,s}", FormatArgs(path));
    _loadFailure = String();
    File file;
    if (file.OpenFileForReading(path) != 0) {
        int const error = errno;
        XTrace::Error("Failed to open meta tag file: {0,s}", FormatArgs(path));
        // A file that is there and valid, but could not be opened for want of descriptors: the
        // run cannot go on without it and says why, never that the file is missing or invalid.
        if (IsDescriptorShortage(error))
            ThrowUnopenedConfigFile(path, file.OpenFailure());
        // Only a name that is not there is "not found"; a directory, a FIFO or a file the user
        // may not read is named for what it is.
        if (error != ENOENT)
            _loadFailure = String(std::string("could not be opened: ").append(file.OpenFailure()));
        return false;
    }
    FixedString text(MetaFileInitialCapacity);
    int result = -1;
    int readError = 0;
    std::string wideText;
    try {
        errno = 0;
        result = file.ReadTextFileAsString(text);
        readError = errno;
    } catch (WideTextException const& e) {
        // UTF-16 or UTF-32, in the words every reader gives.
        wideText = e.Said();
    }
    bool const oversized = file.GetFileSize() > File::MaxTextFileSize;
    file.Close();
    // A read error or an oversized file leaves a cut text: never parsed as if it were whole. The
    // one cause that applies is named.
    if (result != 0) {
        XTrace::Error("Failed to read meta tag file: {0,s}", FormatArgs(path));
        if (!wideText.empty())
            _loadFailure = String(("could not be read: " + wideText).c_str());
        else if (oversized)
            _loadFailure = String("could not be read whole: it is more than 10 MiB");
        else
            _loadFailure =
                String(("could not be read whole: " + DescribeFileError(readError != 0 ? readError : EIO)).c_str());
        return false;
    }
    _xml = text;
    return ParseXmlString();
}

bool OstivMetaTag::FromXmlInit(IString const& xml)
{
    XTrace::Info("Loading meta tag from xml");
    _loadFailure = String();
    _xml.Copy(xml);
    return ParseXmlString();
}

bool OstivMetaTag::ParseXmlString()
{
    if (_xml.empty()) {
        _loadFailure = String("is not a valid meta tag: it is empty");
        return false;
    }
    // The document holds the client's private key: no line below ever carries its text.
    soapXmlInDocument document(NeverNullTransfer<FixedString>(new FixedString(_xml)));
    Ostiv_OstivMetaTag_ostivmeta element;
    try {
        document.Parse();
        soapXmlInDocument::xmlElement* root = document.GetRoot();
        if (root == nullptr) {
            XTrace::Error("SOAP XML Parsing error:  No root element!");
            _loadFailure = String("is not a valid meta tag: it has no root element");
            return false;
        }
        if (root->_name.Compare(Ostiv_OstivMetaTag_ostivmeta::Ostiv_OstivMetaTag_ostivmetaTagName) != 0) {
            XTrace::Error("Meta-tag XML was unexpected: {0,s}", FormatArgs(root->_name));
            _loadFailure = String(FixedString("is not a valid meta tag: its root element is {0,s}, not OstivMetaTag",
                                              FormatArgs(TerminalName(root->_name))));
            return false;
        }
        XTrace::Info("Meta-tag XML parsed.");
        element.FromXml(NeverNull<soapXmlInDocument::xmlElement>(root, __LINE__));
    } catch (soapXmlInDocument::soapXmlInException const& e) {
        XTrace::Error("XML parsing error of meta-tag: {0,s}", FormatArgs(e.GetText()));
        _loadFailure = String(DescribeXmlError(View(_xml), e));
        return false;
    } catch (Exception const& e) {
        String message(e.getMessage().std_str());
        XTrace::Error("XML parsing error of meta-tag: {0,s}", FormatArgs(message));
        _loadFailure = String(FixedString("is not a valid meta tag: {0,s}", FormatArgs(TerminalName(message))));
        return false;
    }
    return Process(NeverNull<Ostiv_OstivMetaTag_ostivmeta>(&element, __LINE__));
}

bool OstivMetaTag::Process(NeverNull<Ostiv_OstivMetaTag_ostivmeta> element)
{
    UserDisplayFirstName.Adopt(element->UserDisplayFirstName);
    UserDisplayLastName.Adopt(element->UserDisplayLastName);
    UserDisplayCompany.Adopt(element->UserDisplayCompany);
    WebSeriviceUrl.Adopt(element->WebSeriviceUrl);
    UploaderWebSeriviceUrl.Adopt(element->UploaderWebSeriviceUrl);
    AppUrl.Adopt(element->AppUrl);
    CollectorId.Adopt(element->CollectorId);
    ManagedFirstName.Adopt(element->ManagedFirstName);
    ManagedLastName.Adopt(element->ManagedLastName);
    ManagedCompany.Adopt(element->ManagedCompany);
    ManagedEmail.Adopt(element->ManagedEmail);

    for (int i = 0; i < element->Feature.Count(); ++i) {
        Ostiv_FeatureToggleType_ostivmeta const& feature = *element->Feature[i];
        _featureToggles.Add(feature.name, NeverNullTransfer<bool>(new bool(feature.enabled)));
    }
    LogEnabledToggles(*this, element->Feature);

    for (int i = 0; i < element->Setting.Count(); ++i) {
        Ostiv_MetaKeyValue_ostivmeta const& setting = *element->Setting[i];
        _settings.Add(setting.name, NeverNullTransfer<String>(new String(setting.value)));
    }

    if (!CollectorId.empty())
        XTrace::Info("Collector ID: {0,s}", FormatArgs(CollectorId));

    // A key that does not load leaves the tag without one; the key layer logs why.
    if (!element->Qorva2Key.empty())
        _publicKey.LoadFromBase64String(element->Qorva2Key);

    if (!_clientCertificate.LoadClientX509FromMetaTag(element->ClientCert, element->ClientKey)) {
        XTrace::Error("Unable to parse client cert and key.  Meta tag invalid.");
        _loadFailure = String("is not a valid meta tag: its client certificate and key (ClientCert, ClientKey) "
                              "cannot be read");
        return false;
    }

    // The trusted certificates are required: a chain without any would refuse every server.
    _serverCertificateChain = Shared<SslCertificateChain>(new SslCertificateChain());
    if (!_serverCertificateChain->LoadFromMetaTag(element->ServerCert) ||
        _serverCertificateChain->GetCertificateCount() == 0) {
        XTrace::Error("Unable to parse server certificate.  Meta tag invalid.");
        _loadFailure = String("is not a valid meta tag: its server certificates (ServerCert) cannot be read");
        return false;
    }

    if (!element->Logo.empty())
        LoadLogo(element->Logo);

    _defaultAssetTypes.Claim(element->DefaultAssetTypes);

    _valid = true;
    return true;
}

void OstivMetaTag::LoadLogo(IString const& base64)
{
    NeverNull<Buffer> logo(&_logo, __LINE__);
    Base64::Decode(String(base64), logo);
}

} // namespace Qorva
