/*
 * Writes the scenario to a scratch directory, starts a Python server process on it, and answers
 * questions about the requests from files the server leaves in the record directory. Targets and
 * CountTargets build on Requests, and each call reads its file anew, so a later call can return
 * more than an earlier one.
 */
#include "Support/ArrayPeer.h"

#include <fstream>

namespace Qorva::Test {

ArrayPeer::ArrayPeer(std::string const& script, std::string const& scenario, TestCertificate const* certificate,
                     std::vector<std::string> const& extra)
{
    TestCertificate const& served = certificate != nullptr ? *certificate : TestCertificates::Shared().Server();
    _record = _scratch.File("record");
    std::string scenarioPath = _scratch.File("scenario.json");
    WriteWholeFile(scenarioPath, scenario);
    std::vector<std::string> args = {"--scenario", scenarioPath, "--record", _record, "--cert",
                                     served.certificatePath, "--key", served.keyPath};
    args.insert(args.end(), extra.begin(), extra.end());
    // Written as i + 1 < size so that an empty list skips the loop, where size() - 1 would wrap
    // around. The brackets are what an IPv6 address needs before ":PORT".
    for (size_t i = 0; i + 1 < extra.size(); ++i)
        if (extra[i] == "--host" && extra[i + 1] == "::1")
            _host = "[::1]";
    _process = std::make_unique<PeerProcess>(PeerProcess::Python(script, args));
}

std::vector<std::string> ArrayPeer::Requests() const
{
    std::vector<std::string> lines;
    // While the file does not exist the stream reads nothing, and the result is an empty list, not
    // an error.
    std::ifstream in(_record + "/requests.jsonl");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> ArrayPeer::Targets() const
{
    std::vector<std::string> targets;
    for (std::string const& line : Requests())
        targets.push_back(JsonField(line, "target"));
    return targets;
}

int ArrayPeer::CountTargets(std::string const& prefix) const
{
    int count = 0;
    // A target shorter than the prefix does not match; an empty prefix counts every request.
    for (std::string const& target : Targets())
        count += target.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

std::vector<std::string> ArrayPeer::Problems() const
{
    std::vector<std::string> lines;
    std::ifstream in(_record + "/problems.jsonl");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace Qorva::Test
