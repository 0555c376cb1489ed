#include "Support/XmlArtifacts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
    std::string path = XmlArtifactFolder() + "/" + std::string(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(document.data(), static_cast<std::streamsize>(document.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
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
