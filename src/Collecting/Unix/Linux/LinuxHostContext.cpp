// LinuxHostContext: files and commands of a Linux host for the inventory and the machine poll.
#include "Collecting/Unix/Linux/LinuxHostContext.h"

#include <memory>

#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

bool RunHostCommand(LinuxHostContext& host, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines)
{
    lines.clear();
    std::unique_ptr<ShellCommandBase> command(host.target.AllocShellCommandBase().Release());
    int result;
    if (privilege != CommandPrivilege::AsLoginUser) {
        FixedString wrapped;
        host.sudo.FormatSudoCommand(wrapped, text);
        result = command->Script(wrapped, 0, readresponse_default);
    } else {
        result = command->Script(text, 0, readresponse_default);
    }
    if (result != 0)
        return false;
    String line;
    while (command->GetNextLine(line)) {
        if (privilege != CommandPrivilege::AsLoginUser && host.sudo.SkipSudoLine(line, lines.empty()))
            continue;
        if (lines.empty() && privilege == CommandPrivilege::WithSudo)
            host.sudo.TrimSudoFirstLine(line);
        lines.emplace_back(line.GetPtr(), static_cast<size_t>(line.GetLength()));
    }
    return true;
}

bool ReadHostFile(UnixTarget& target, char const* path, std::function<bool(String const&)> const& onLine)
{
    std::unique_ptr<ShellFileBase> file(target.AllocShellFileBase().Release());
    String const name(path);
    if (!file->DoesExistWithReadAccess(name) || file->Open(name) != 0)
        return false;
    String line;
    while (file->ReadLine(line))
        if (!onLine(line))
            break;
    return true;
}

} // namespace Qorva
