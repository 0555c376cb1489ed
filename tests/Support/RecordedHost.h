// RecordedHost: the Unix host target that back-end tests share. It answers through the same
// shell interfaces a back-end uses (commands, files, directories) from a recorded folder, and
// takes what the folder lacks from this machine's local runners (no folder at all: live mode).
//
// The folder:
//   host.json      {"hostName": "db1", "uname": "SunOS 5.11"}; no uname: a Linux host
//   root/          the host's files and directories ("root/etc/debian_version"); listings come in
//                  byte order of names
//   unreadable     paths, one a line, that exist but cannot be read
//   commands.json  {"text as sent": ["line", ...], "cannot run": null,
//                   "polled": {"calls": [["first"], ["second and later"]]},
//                   "renewed": {"calls": [["odd"], ["even"]], "cycle": true},
//                   "re:echo .* > /tmp/x[0-9]+": []}
//                  Script keys are the text as sent (sudo-wrapped ones wrapped), Run keys its words
//                  joined by blanks, ScriptNoWapper keys the text as typed (0 only when the output
//                  holds the expected text, case ignored). "re:" keys match the whole text, in file
//                  order, after the exact keys. Unrecorded: "bash: line 1: WORD: command not found".
//   poll-N/        root/, unreadable, commands.json and gone (paths that vanish) that override the
//                  layers below from the N-th fetch on (discovery is 0)
// A missing root/ (in every layer in force) reads this machine's files; a missing commands.json
// runs this machine's local runner (bash, or the shell UseLiveShell names).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

class RecordedHostState;

class RecordedHost : public UnixTarget
{
public:
    // An empty folder name: live mode (this machine's files and shell, its host name).
    // std::runtime_error for a host.json or commands.json that does not parse.
    RecordedHost(NeverNull<TargetManager> const& manager, std::string const& folder);
    ~RecordedHost() override;

    // UnixTarget's, then counts itself done (a discovery may end without any callback).
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    // Counts the fetch (poll-N layers), then UnixTarget's. Its reads are stamped with the poll's
    // tick, as if the host answered at once; a test of read times gives readClock of its own.
    void Fetch(int sequence, DateTime time) override;
    bool Initialize() override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    // False once the connection is lost (cut, checks used up, or the access limit reached).
    bool CheckConnectionStatus() override;
    // `reconnects`: the connection is back.
    bool Reconnect() override;
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;

    // The program that runs live scripts from now on in place of the local runner's bash (a
    // wrapper that runs them as another user).
    void UseLiveShell(std::string const& shell);
    // The connection is lost from now on: checks fail, and so does every access (logged as such).
    void CutConnection();
    // Lets `checks` more checks pass, then the connection is lost.
    void FailAfterChecks(int checks);
    // The connection holds until the next check, which finds it lost.
    void FailAtNextCheck();
    // The connection is lost at the n-th access of the access log (counted from 1) and after.
    void FailFromAccess(int access);
    void SetClosing() { _closing.store(true); }
    void SetStatus(int32_t status) { _status = status; }
    void SetConnectionKind(char const* kind) { _connectionKind.Copy(String(kind)); }
    // The ignore records RemoveDevice wrote.
    List<Ostiv_IgnoreDevice_ostivconfig> const& Ignored() const { return _ignoredDevices; }

    // One line per access, in order: "exists: P", "readable: P", "open: P", "list: P",
    // "script: T", "run: T", "type: T" (line feeds written as \n); "KIND (unrecorded): T" for a
    // command the recording lacks, "KIND (lost): T" for one after the connection was lost.
    std::vector<std::string> AccessLog() const;
    // Only the command lines (script, run and type).
    std::vector<std::string> CommandLog() const;
    void ClearAccessLog();
    // Off for long runs (the log grows with every access).
    void KeepAccessLog(bool keep);
    // The folder no longer changes: its layers and files are not looked at again, so that a long
    // run's answers cost a lookup, not the file system's checks (a bench's steady polls).
    void FreezeRecording();
    // Fetches so far (the poll-N layer in force).
    int Polls() const;

    std::atomic<bool> initializeResult{true};
    std::atomic<int> authenticationsDone{0};
    std::atomic<bool> reconnects{false};

private:
    std::shared_ptr<RecordedHostState> _state;
    DateTime _pollTime;
    String _initialHostName;
    String _initialOperatingSystem;
};

} // namespace Qorva::Test
