// RecordedHostFolder: writes the folder a RecordedHost answers from (see RecordedHost.h), so a
// test states a host's files and command answers in a few lines.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Qorva::Test {

class RecordedHostFolder
{
public:
    // Creates the folder (and its root/, so the host's files are the recorded ones only).
    explicit RecordedHostFolder(std::string path);

    std::string const& Path() const { return _path; }

    // host.json; an empty uname: a Linux host.
    RecordedHostFolder& Host(std::string const& hostName, std::string const& uname = "");
    // A file of the host ("/etc/debian_version") and its bytes.
    RecordedHostFolder& File(std::string const& hostPath, std::string const& text);
    RecordedHostFolder& Directory(std::string const& hostPath);
    // Exists but cannot be read.
    RecordedHostFolder& Unreadable(std::string const& hostPath);
    // Vanishes (a poll layer's).
    RecordedHostFolder& Gone(std::string const& hostPath);
    // The output lines of a command (its key as RecordedHost.h says).
    RecordedHostFolder& Command(std::string const& key, std::vector<std::string> const& lines);
    // The command cannot run (-1).
    RecordedHostFolder& CannotRun(std::string const& key);
    // One answer per successive call, the last repeating; nullopt: cannot run.
    RecordedHostFolder& Calls(std::string const& key,
                              std::vector<std::optional<std::vector<std::string>>> const& answers);
    // One answer per successive call, from the first again after the last (a loop's file whose
    // pass moves on at every read, for as many polls as a long run takes).
    RecordedHostFolder& Cycle(std::string const& key,
                              std::vector<std::optional<std::vector<std::string>>> const& answers);
    // "echo $USER" answers the user; "unset command_not_found_handle" answers nothing.
    RecordedHostFolder& Login(std::string const& user);
    // The layer in force from the n-th fetch on (keep the object: a second one starts its
    // commands.json afresh).
    RecordedHostFolder Poll(int n) const;

private:
    RecordedHostFolder(std::string path, bool withRoot);

    using Answers = std::vector<std::optional<std::vector<std::string>>>;

    void AppendLine(std::string const& name, std::string const& line);
    void WriteCommands();

    std::string _path;
    // Insertion order is file order ("re:" keys are tried in it).
    std::vector<std::pair<std::string, Answers>> _commands;
    // How each key answers: Command and CannotRun one answer, Calls and Cycle an object with
    // "calls" even for one answer (Cycle's with "cycle": true).
    enum class Kind { One, Calls, Cycle };
    std::vector<Kind> _kinds;
};

} // namespace Qorva::Test
