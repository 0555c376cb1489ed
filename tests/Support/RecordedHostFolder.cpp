/*
 * Builds a recorded host's folder on disk through chained calls. Each call writes its change at
 * once, so the folder can be read between calls. Files, directories and path lists go straight to
 * disk, while commands are also kept in memory, in two parallel lists, because commands.json is
 * rewritten whole after every addition. Poll hands out a separate builder for a layer inside the
 * same folder.
 */
#include "Support/RecordedHostFolder.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Core/Json/Json.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

namespace fs = std::filesystem;

namespace {

// Creates missing parent directories first, so callers can name deep paths. A failed open surfaces
// as the same exception as a failed write, since the stream stays in its failed state.
void Write(fs::path const& path, std::string const& bytes, std::ios::openmode mode = std::ios::trunc)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::out | mode);
    out << bytes;
    if (!out)
        throw std::runtime_error("RecordedHostFolder: cannot write " + path.string());
}

void AddLines(Json& array, std::vector<std::string> const& lines)
{
    for (std::string const& line : lines)
        array.AddArrayItemString(String(line));
}

} // namespace

RecordedHostFolder::RecordedHostFolder(std::string path) : RecordedHostFolder(std::move(path), true)
{
}

RecordedHostFolder::RecordedHostFolder(std::string path, bool withRoot) : _path(std::move(path))
{
    // An empty root/ still counts as present: it makes a host without files, where a missing one
    // would let this machine's files show through.
    fs::create_directories(withRoot ? fs::path(_path) / "root" : fs::path(_path));
}

RecordedHostFolder& RecordedHostFolder::Host(std::string const& hostName, std::string const& uname)
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    root->AddChildPropertyString("hostName", String(hostName));
    if (!uname.empty())
        root->AddChildPropertyString("uname", String(uname));
    Write(fs::path(_path) / "host.json", Text(root->ToString()));
    return *this;
}

RecordedHostFolder& RecordedHostFolder::File(std::string const& hostPath, std::string const& text)
{
    // Joined as text because the path operator would drop the folder in front of an absolute path:
    // "/etc/passwd" becomes "root//etc/passwd", still below the folder.
    Write(fs::path(_path) / ("root/" + hostPath), text);
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Directory(std::string const& hostPath)
{
    fs::create_directories(fs::path(_path) / ("root/" + hostPath));
    return *this;
}

void RecordedHostFolder::AppendLine(std::string const& name, std::string const& line)
{
    Write(fs::path(_path) / name, line + "\n", std::ios::app);
}

RecordedHostFolder& RecordedHostFolder::Unreadable(std::string const& hostPath)
{
    AppendLine("unreadable", hostPath);
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Gone(std::string const& hostPath)
{
    AppendLine("gone", hostPath);
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Command(std::string const& key, std::vector<std::string> const& lines)
{
    // The key and its kind must both be added before WriteCommands, which pairs them by index.
    // Empty `lines` records a command that succeeds silently, unlike the null of CannotRun.
    _commands.emplace_back(key, Answers{lines});
    _kinds.push_back(Kind::One);
    WriteCommands();
    return *this;
}

RecordedHostFolder& RecordedHostFolder::CannotRun(std::string const& key)
{
    _commands.emplace_back(key, Answers{std::nullopt});
    _kinds.push_back(Kind::One);
    WriteCommands();
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Calls(std::string const& key, Answers const& answers)
{
    _commands.emplace_back(key, answers);
    _kinds.push_back(Kind::Calls);
    WriteCommands();
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Cycle(std::string const& key, Answers const& answers)
{
    _commands.emplace_back(key, answers);
    _kinds.push_back(Kind::Cycle);
    WriteCommands();
    return *this;
}

RecordedHostFolder& RecordedHostFolder::Login(std::string const& user)
{
    Command("echo $USER", {user});
    return Command("unset command_not_found_handle", {});
}

RecordedHostFolder RecordedHostFolder::Poll(int n) const
{
    // The layer starts without root/, which File or Directory creates on demand. Every call
    // returns a builder with an empty command list, so add all of one layer's commands through the
    // same object.
    return RecordedHostFolder(_path + "/poll-" + std::to_string(n), false);
}

void RecordedHostFolder::WriteCommands()
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    for (size_t i = 0; i < _commands.size(); ++i) {
        auto const& [key, answers] = _commands[i];
        String const name(key);
        // A single answer is stored bare: {"a"} gives "key": ["a"]. Calls and Cycle always get the
        // object form, even for one answer.
        if (_kinds[i] == Kind::One) {
            if (answers[0])
                AddLines(*root->AddChildPropertyArray(name), *answers[0]);
            else
                root->AddChildPropertyNull(name);
            continue;
        }
        NeverNull<Json> object = root->AddChildPropertyObject(name);
        if (_kinds[i] == Kind::Cycle)
            object->AddChildPropertyBool("cycle", true);
        NeverNull<Json> calls = object->AddChildPropertyArray("calls");
        for (auto const& answer : answers) {
            if (answer)
                AddLines(*calls->AddArrayItemArray(), *answer);
            else
                calls->AddArrayItemNull();
        }
    }
    Write(fs::path(_path) / "commands.json", Text(root->ToString()));
}

} // namespace Qorva::Test
