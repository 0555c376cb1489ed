#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Qorva::Test {

// The folder $QORVA_TEST_ARTIFACTS/<area> for documents the tests write (created on first
// use). Throws std::runtime_error when the variable is not set.
std::string ArtifactFolder(std::string_view area);

// The folder for XML documents the tests write: $QORVA_TEST_ARTIFACTS/xml (created on first
// use). Throws std::runtime_error when the variable is not set.
std::string XmlArtifactFolder();

// Saves one written document there under `name` (a plain file name such as
// "writer-nested.xml") and returns its path.
std::string SaveXmlArtifact(std::string_view name, std::string_view document);

// Runs `xmllint --noout` on the files; returns an empty text when it accepts all of them,
// otherwise its outcome and output.
std::string XmllintProblems(const std::vector<std::string>& paths);

}  // namespace Qorva::Test
