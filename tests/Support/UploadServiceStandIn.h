// UploadStandIn: the stateful loopback stand-in of the upload service (servers/upload_service.py
// over TLS with a certificate of the run's test set), with the requests it recorded and the files
// it stored.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class UploadStandIn
{
public:
    // The scenario is the JSON object the script documents; the service expects collector
    // "collector-7", projects of the given type and signatures of the test client certificate.
    explicit UploadStandIn(std::string const& scenario, bool testFragment = false,
                           TestCertificate const& certificate = TestCertificates::Shared().Server(),
                           std::string const& projectType = "ZELVAN", std::string const& listenHost = "127.0.0.1")
        : _directory("upload-service"), _record(_directory.File("record"))
    {
        WriteWholeFile(_directory.File("scenario.json"), scenario);
        std::vector<std::string> args = {"--cert", certificate.certificatePath, "--key", certificate.keyPath,
                                         "--record", _record, "--scenario", _directory.File("scenario.json"),
                                         "--collector-id", "collector-7", "--project-type", projectType,
                                         "--client-cert-file", TestCertificates::Shared().Client().certificatePath,
                                         "--host", listenHost};
        if (testFragment)
            args.push_back("--test-fragment");
        _process = std::make_unique<PeerProcess>(PeerProcess::Python("upload_service.py", args));
    }

    int Port() const { return _process->Port(); }
    // The service's base address as a meta tag names it.
    std::string Url() const { return "https://localhost:" + std::to_string(Port()) + "/upload/"; }
    std::vector<std::string> Requests() const { return WaitForLines(_record + "/requests.jsonl", 0); }
    std::vector<std::string> Ops() const
    {
        std::vector<std::string> ops;
        for (std::string const& line : Requests())
            ops.push_back(JsonField(line, "op"));
        return ops;
    }
    std::string StoredFile(std::string const& name) const { return ReadWholeFile(_record + "/files/" + name); }
    // The names of the files stored so far.
    std::vector<std::string> StoredNames() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(_record + "/files", error))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string ErrorOutput() const { return _process->ErrorOutput(); }

private:
    TemporaryDirectory _directory;
    std::string _record;
    std::unique_ptr<PeerProcess> _process;
};

} // namespace Qorva::Test
