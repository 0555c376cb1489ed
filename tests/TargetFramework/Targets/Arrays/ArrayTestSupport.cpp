#include "ArrayTestSupport.h"

#include <cstdlib>

#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

std::vector<ManifestEntry> ManifestEntries(Target& target, int& assetType)
{
    ZelvanManifest manifest;
    target.AddZelvanManifestFiles(NeverNull<ZelvanManifest>(&manifest));
    assetType = manifest._assetType;
    std::vector<ManifestEntry> entries;
    for (ZelvanManifest::ManifestFile* file : manifest._files)
        entries.push_back({Text(file->_storedName), file->_fileType,
                           ReadWholeFile(Text(file->ContentPath()))});
    return entries;
}

std::vector<std::string> MemberNames(Json const& node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node._children.Count(); ++i)
        names.push_back(Text(node._children[i]->_name));
    return names;
}

ArrayTargetTest::ArrayTargetTest()
{
    // The arrays' certificates are checked against the default trust store: the test CA is
    // put there the way a user would add an array's issuer.
    setenv("SSL_CERT_FILE", TestCertificates::Shared().Ca().certificatePath.c_str(), 1);
    state = std::make_unique<NetTest::NetState>();
    collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
}

ArrayTargetTest::~ArrayTargetTest()
{
    collector.reset();
    state.reset();
}

Credentials ArrayTargetTest::MakeCredentials(std::string const& user, std::string const& password) const
{
    Secret secret;
    secret.SetFromPlainText(String(password));
    return Credentials(String(user), secret);
}

bool ArrayTargetTest::WaitForOutcome(std::chrono::milliseconds deadline)
{
    return collector->PumpUntil(
        [&] { return collector->Count("OnAutheticationComplete") + static_cast<int>(Errors().size()) > 0; }, deadline);
}

int ArrayTargetTest::OutcomeCount()
{
    collector->PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    return collector->Count("OnAutheticationComplete") + static_cast<int>(Errors().size());
}

std::vector<Callback> ArrayTargetTest::Errors() const
{
    return collector->Callbacks("OnCommunicationError");
}

std::vector<Callback> ArrayTargetTest::Notices() const
{
    return collector->Callbacks("OnTargetNotice");
}

std::vector<std::string> ArrayTargetTest::LogLines(std::string const& part) const
{
    state->Trace().Flush(5000);
    std::vector<std::string> found;
    for (std::string const& line : state->Trace().Texts())
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

} // namespace Qorva::Test
