/*
 * Runs a Python helper script with the directory as its one argument and the JSON description
 * handed along.
 */
#include "Support/ArrayFiles.h"

#include "Support/PythonScript.h"

namespace Qorva::Test {

void MakeArrayFiles(std::string const& directory, std::string const& specJson)
{
    RunCommandOrThrow({Python3(), QORVA_TEST_SUPPORT_DIR "/array_files.py", directory}, specJson);
}

} // namespace Qorva::Test
