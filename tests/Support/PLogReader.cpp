/*
 * Runs a Python script on a performance log and turns its printed output into name and value
 * pairs. TryReadLog builds the command and hands back the raw result, whatever it is; ReadLog
 * calls it, throws on failure and parses the output of a run that succeeded.
 */
#include "Support/PLogReader.h"

#include <stdexcept>

#include "Support/PythonScript.h"

namespace Qorva::Test {

// A name that is missing and one with an empty value both give ""; All() tells them apart by the
// count.
std::string LogSummary::Get(std::string const& name) const
{
    for (auto const& line : lines)
        if (line.first == name)
            return line.second;
    return "";
}

std::vector<std::string> LogSummary::All(std::string const& name) const
{
    std::vector<std::string> values;
    for (auto const& line : lines)
        if (line.first == name)
            values.push_back(line.second);
    return values;
}

CommandResult TryReadLog(std::string const& path, std::string const& privateKeyPath, std::string const& documentPath,
                         std::string const& streamPath)
{
    // The key path is positional and follows the log's path, while the other two are named
    // options, so each can be left out independently.
    std::vector<std::string> argv = {Python3(), TestSourceFile("FileFormats/Zelvan/read_plog.py", QORVA_TEST_SUPPORT_DIR "/.."),
                                     path};
    if (!privateKeyPath.empty())
        argv.push_back(privateKeyPath);
    if (!documentPath.empty())
    {
        argv.push_back("--document");
        argv.push_back(documentPath);
    }
    if (!streamPath.empty())
    {
        argv.push_back("--stream");
        argv.push_back(streamPath);
    }
    return RunCommand(argv, {}, ReaderWait);
}

LogSummary ReadLog(std::string const& path, std::string const& privateKeyPath, std::string const& documentPath,
                   std::string const& streamPath)
{
    CommandResult result = TryReadLog(path, privateKeyPath, documentPath, streamPath);
    if (!result.Succeeded())
        throw std::runtime_error("the reader rejects " + path + " (" + result.Outcome() + "): " + result.output);
    LogSummary summary;
    summary.lines = NameValueLines(result.output);
    return summary;
}

} // namespace Qorva::Test
