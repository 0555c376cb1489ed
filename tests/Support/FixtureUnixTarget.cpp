/*
 * Builds a Unix host target out of this machine's own parts. File reads are redirected below the
 * fixture root, while directories and commands get no root and so work on the machine itself. The
 * Alloc methods hand out a new object at each call, and the connection check spends a counter that
 * the test sets, possibly from another thread.
 */
#include "Support/FixtureUnixTarget.h"

#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/LocalFile.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/Strings/StaticString.h"
#include "Support/TestStrings.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva::Test {

namespace {

// A local file reader whose paths are taken below the fixture root.
class RootedFile : public ShellFileBase
{
public:
    explicit RootedFile(std::string const& root) : _root(root) {}
    bool DoesExistWithReadAccess(IString const& path) override { return _file.DoesExistWithReadAccess(Under(path)); }
    bool DoesExist(IString const& path) override { return _file.DoesExist(Under(path)); }
    int Open(IString const& path) override { return _file.Open(Under(path)); }
    bool ReadLine(String& line) override { return _file.ReadLine(line); }

private:
    // Plain joining, with no separator added: root "/r" and "/etc/debian_version" give
    // "/r/etc/debian_version", so paths must start with a slash.
    String Under(IString const& path) const { return String(_root + Text(path)); }

    std::string _root;
    LocalFile _file;
};

} // namespace

FixtureUnixTarget::FixtureUnixTarget(NeverNull<TargetManager> const& manager, std::string const& hostName,
                                     std::string const& root, char const* operatingSystem)
    : UnixTarget(manager, StaticString("")), _root(root), _initialHostName(hostName)
{
    _connectionKind.Copy(StaticString("fixture"));
    if (operatingSystem != nullptr)
        _operatingSystem.Copy(String(operatingSystem));
}

void FixtureUnixTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    UnixTarget::Authenticate(credentials);
    // Counted last, so a test that sees the number rise knows the base call has returned.
    ++authenticationsDone;
}

bool FixtureUnixTarget::Initialize()
{
    // The name is set even when the result below is false.
    _hostName.Copy(_initialHostName);
    return initializeResult.load();
}

NeverNullTransfer<ShellFileBase> FixtureUnixTarget::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(new RootedFile(_root));
}

NeverNullTransfer<ShellDirectoryBase> FixtureUnixTarget::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(new LocalDirectory());
}

NeverNullTransfer<ShellCommandBase> FixtureUnixTarget::AllocShellCommandBase()
{
    return NeverNullTransfer<ShellCommandBase>(new LocalShellCommand());
}

bool FixtureUnixTarget::CheckConnectionStatus()
{
    int left = _checksLeft.load();
    // With 2 left, two checks pass (2 to 1, 1 to 0) and the third fails; -1 skips the loop and
    // passes. A failed exchange reloads `left`, so concurrent checks never spend the same one and
    // a cut made meanwhile is seen.
    while (left > 0 && !_checksLeft.compare_exchange_weak(left, left - 1)) {}
    return left != 0;
}

void FixtureUnixTarget::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    config->Type.Copy(StaticString("fixture"));
}

} // namespace Qorva::Test
