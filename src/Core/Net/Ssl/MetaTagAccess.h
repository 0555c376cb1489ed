// OstivMetaTag: the build's meta tag - whom the collector works for, its client certificate
// and key, the server certificates it trusts, its service addresses, the public key for output
// files, feature toggles and settings. One per process, made by StaticState::GetMetaTag.
//
// The members are read directly by every layer (the TLS layer reads only the two certificate
// members). The loaders - the factories, the From...Init operations, ValidateEmbedded,
// ParseXmlString, Process and LoadLogo - are defined with the output files (FileFormats/
// Embedded) and reach this layer only through StaticState::_makeMetaTag, which the program and
// the tests register; nothing in Core or Net calls them.
#pragma once

#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Net/Ssl/SslCertificateChain.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;
class Ostiv_OstivMetaTag_ostivmeta;

class OstivMetaTag
{
public:
    OstivMetaTag();
    virtual ~OstivMetaTag();

    OstivMetaTag(OstivMetaTag const&) = delete;
    OstivMetaTag& operator=(OstivMetaTag const&) = delete;

    // Factories: a new tag whose load succeeded. MakeFromEmbedded throws RuntimeException "No
    // Config Found. Please specify config file in the arguments - i.e. --metafile=FILE";
    // MakeFromMetaFile throws RuntimeException "Config file {0,s} was not found or is invalid."
    // for a file that is not there, and says what failed for one that is (ThrowMetaFileFailure).
    // MakeFromXml returns the tag whether or not it loaded.
    static Shared<OstivMetaTag> MakeFromEmbedded();
    static Shared<OstivMetaTag> MakeFromMetaFile(IString const& path);
    static Shared<OstivMetaTag> MakeFromXml(IString const& xml);

    // Loads; true when the tag is now loaded. They may run again on a loaded tag, which then
    // holds the new document's content (lists replaced, toggles and settings entered again).
    // The program name is not used on this platform.
    bool FromEmbedded(IString const& programName);
    bool PlatformInit(IString const& programName);
    bool PlatformLinuxInit();
    // A plain meta-tag file, without any signature check.
    bool FromFileInit(IString const& path);
    bool FromXmlInit(IString const& xml);

    // The embedded block's two layouts (signed, "ENCMETA"); the block becomes the document's
    // bytes. False with "Invalid embedded MetaTag format" for anything else, also for a block
    // whose length field or text end would lead outside it; a signature or payload that does
    // not open throws FailedValidationException.
    bool ValidateEmbedded(Buffer& block, Buffer& pem);
    // Parses _xml and takes the document over with Process.
    bool ParseXmlString();
    bool Process(NeverNull<Ostiv_OstivMetaTag_ostivmeta> element);
    void LoadLogo(IString const& base64);

    // The enabled value of the toggle of exactly that name; false when there is none.
    bool IsFeatureEnabled(IString const& name) const;

    // In the order the design gives them.
    SslCertificate _clientCertificate;
    // Empty until a load gets as far as the server certificates; then the only trusted
    // certificates of every TLS connection.
    Shared<SslCertificateChain> _serverCertificateChain;
    List<String> _defaultAssetTypes;
    // True once a load went through every step; a failed later load leaves it as it was.
    bool _valid;
    // The document being parsed. It holds the client's private key: never logged.
    String _xml;
    // The embedded block as copied out of the program; after validation the document's bytes.
    Buffer _metaBuffer;
    String UserDisplayFirstName;
    String UserDisplayLastName;
    String UserDisplayCompany;
    String WebSeriviceUrl;
    String UploaderWebSeriviceUrl;
    String AppUrl;
    // The public key of encrypted output files (from Qorva2Key); no key (_rsa null) when the
    // element is absent or holds no key: output files are then written plain.
    RsaKey _publicKey;
    // The collector's identity: key id of encrypted output files, web-service header and
    // session signature.
    String CollectorId;
    String ManagedFirstName;
    String ManagedLastName;
    String ManagedCompany;
    String ManagedEmail;
    BTree<bool> _featureToggles;
    Buffer _logo;
    BTree<String> _settings;
    // Why the last load of a file or text failed, as the end of a sentence naming the file
    // ("is not valid XML: line 3, column 14: ..."); empty when it succeeded or the file was not
    // there. Never holds the document's text.
    String _loadFailure;
};

// The factories' failures; StaticState::GetMetaTag throws them too when no loader was
// registered, as a build without an embedded tag would.
[[noreturn]] void ThrowNoEmbeddedMetaTag();
[[noreturn]] void ThrowInvalidMetaFile(IString const& path);
// A meta or configuration file that is there but could not be opened for a cause the run cannot
// go on with (a shortage of descriptors): "Config file {path} could not be opened: {cause}.".
[[noreturn]] void ThrowUnopenedConfigFile(IString const& path, std::string const& cause);
// A meta file named by the user that did not load: its own failure when the tag knows one
// ("Config file {path} is not valid XML: ..."), else the not-found text. The name is shown
// whole, its control bytes escaped.
[[noreturn]] void ThrowMetaFileFailure(IString const& path, OstivMetaTag const& tag);

} // namespace Qorva
