// What the Unix host suites share: a collector fixture with a scripted back-end installed for
// every kind, fixture targets over a file tree of their own, and waiting for a discovery.
#pragma once

#include <filesystem>
#include <string>

#include "Support/CollectorTest.h"
#include "Support/FixtureUnixTarget.h"
#include "Support/ScriptedUnixVariant.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva::Test {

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
            for (FixtureUnixTarget* target : _fixtures)
                target->CutConnection();
        collector.reset();
        ScriptedUnixVariant::Install(nullptr,
                                     {UnixVariantKind::Linux, UnixVariantKind::Solaris, UnixVariantKind::HpUx});
    }

    // A file of the fixture host ("/etc/debian_version").
    void HostFile(std::string const& path, std::string const& text)
    {
        std::filesystem::path const file = root.Path() + path;
        std::filesystem::create_directories(file.parent_path());
        WriteWholeFile(file.string(), text);
    }

    // The target reads its files below the root (or a folder of it, for a table of hosts).
    FixtureUnixTarget& AddFixtureTarget(char const* operatingSystem = nullptr, std::string const& host = "host1",
                                        std::string const& folder = "")
    {
        auto* target = new FixtureUnixTarget(NeverNull<TargetManager>(collector.get()), host, root.Path() + folder,
                                             operatingSystem);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        _fixtures.push_back(target);
        return *target;
    }

    // Authenticates and waits until the discovery has ended (with or without a callback) and
    // its callbacks are pumped.
    bool Discover(FixtureUnixTarget& target)
    {
        int const before = target.authenticationsDone.load();
        target.BeginAuthenticate(CanBeNull<Credentials>());
        return collector->PumpUntil([&] { return target.authenticationsDone.load() > before; }) &&
               (collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20)), true);
    }

    UnixScript script;
    TemporaryDirectory root{"unixhost"};

private:
    std::vector<FixtureUnixTarget*> _fixtures;
};

} // namespace Qorva::Test
