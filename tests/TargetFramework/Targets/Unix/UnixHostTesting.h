// What the Unix host suites share: a collector fixture with a scripted back-end installed for
// every kind, fixture targets over a file tree of their own, and waiting for a discovery.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/OS/Linux/ShellCommandBase.h"
#include "Support/CollectorTest.h"
#include "Support/RecordedHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/ScriptedUnixVariant.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

// The lines a command prints on the target's host, or {"<failed>"} when it could not be run.
inline std::vector<std::string> HostLines(UnixTarget& target, std::string const& command)
{
    std::unique_ptr<ShellCommandBase> shell(target.AllocShellCommandBase().Release());
    if (shell->Script(String(command.c_str()), 60, readresponse_default) != 0)
        return {"<failed>"};
    std::vector<std::string> lines;
    String line;
    while (shell->GetNextLine(line))
        lines.push_back(Text(line));
    return lines;
}

class UnixHostTest : public CollectorTest
{
protected:
    UnixHostTest()
    {
        ScriptedUnixVariant::Install(&script,
                                     {UnixVariantKind::Linux, UnixVariantKind::Solaris, UnixVariantKind::HpUx});
    }
    ~UnixHostTest() override
    {
        if (collector)
            for (RecordedHost* target : _fixtures)
                target->CutConnection();
        collector.reset();
        ScriptedUnixVariant::Install(nullptr,
                                     {UnixVariantKind::Linux, UnixVariantKind::Solaris, UnixVariantKind::HpUx});
    }

    // A file of the recorded host ("/etc/debian_version"), in the folder's recording (a folder of
    // the root, for a table of hosts).
    void HostFile(std::string const& path, std::string const& text, std::string const& folder = "")
    {
        RecordedHostFolder(root.Path() + folder).File(path, text);
    }

    // A recorded host of the folder's files; its commands run in the local shell.
    RecordedHost& AddFixtureTarget(char const* operatingSystem = nullptr, std::string const& host = "host1",
                                   std::string const& folder = "")
    {
        RecordedHostFolder(root.Path() + folder).Host(host, operatingSystem != nullptr ? operatingSystem : "");
        auto* target = new RecordedHost(NeverNull<TargetManager>(collector.get()), root.Path() + folder);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        _fixtures.push_back(target);
        return *target;
    }

    // Authenticates and waits until the discovery has ended (with or without a callback) and
    // its callbacks are pumped.
    bool Discover(RecordedHost& target)
    {
        int const before = target.authenticationsDone.load();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil([&] { return target.authenticationsDone.load() > before; }) &&
               (collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20)), true);
    }

    UnixScript script;
    TemporaryDirectory root{"unixhost"};

private:
    std::vector<RecordedHost*> _fixtures;
};

} // namespace Qorva::Test
