#include "Support/XmlArtifacts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "Support/Subprocess.h"

namespace Qorva::Test {

std::string ArtifactFolder(std::string_view area)
{
    const char* root = std::getenv("QORVA_TEST_ARTIFACTS");
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("QORVA_TEST_ARTIFACTS is not set; run the tests through ctest");
    std::string folder = std::string(root) + "/" + std::string(area);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string XmlArtifactFolder()
{
    return ArtifactFolder("xml");
}

std::string SaveXmlArtifact(std::string_view name, std::string_view document)
{
    // Written aside and renamed into place: a test program that lints the whole folder while
    // another one saves a document sees the old one or the new one, never a half-written file.
    std::string const folder = XmlArtifactFolder();
    std::string path = folder + "/" + std::string(name);
    std::string const aside = folder + "/.saving." + std::to_string(getpid()) + "." + std::string(name);
    std::ofstream file(aside, std::ios::binary | std::ios::trunc);
    file.write(document.data(), static_cast<std::streamsize>(document.size()));
    file.close();
    if (!file || std::rename(aside.c_str(), path.c_str()) != 0) {
        std::remove(aside.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string XmllintProblems(const std::vector<std::string>& paths)
{
    std::vector<std::string> argv = {FindProgram("xmllint"), "--noout"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    CommandResult result = RunCommand(argv);
    if (result.Succeeded() && result.output.empty())
        return std::string();
    return result.Outcome() + ": " + result.output;
}

}  // namespace Qorva::Test
