#include "Collecting/Unix/Linux/LinuxVariant.h"

#include <memory>

#include "Collecting/Unix/Linux/DfCapacity.h"
#include "Collecting/Unix/Linux/LinuxCpuInventory.h"
#include "Collecting/Unix/Linux/LinuxMachinePoll.h"
#include "Collecting/Unix/Linux/Parse/MissingTool.h"
#include "Collecting/Unix/Linux/Parse/SudoOutput.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

std::string_view View(IString const& text)
{
    return text.IsNull() ? std::string_view() : std::string_view(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// The password reaches sudo's standard input as one line, byte for byte: printf's format is its
// own first argument, so a password such as "-n" or "-neE" is not taken for an option as echo
// takes it, and "%s" leaves a backslash alone where dash's echo would act on it. The password
// is quote-escaped and sits between single quotes, so the shell expands nothing in it.
constexpr char const* SudoWrapFormat = "printf '%s\\n' '{0,s}' | sudo -S {1,s}";

// The tools of the inventory that a host may lack, and what the inventory then leaves empty.
struct InventoryTool
{
    char const* name;
    char const* leftEmpty;
};
constexpr InventoryTool InventoryTools[] = {
    {"dmidecode", "the manufacturer, model and serial number"},
    {"lspci", "the GPU vendor, model and memory"},
};

} // namespace

void LogEchoedSudoCommand(std::string_view line)
{
    size_t const tail = SudoCommandTail(line);
    if (tail != std::string_view::npos)
        XTrace::Error("Trimmed unexpected line: {0,s}", FormatArgs(String(std::string(line.substr(tail)))));
}

LinuxVariant::LinuxVariant(NeverNull<UnixTarget> const& owner)
    : target(owner.ptr()), isRoot(false), hasSudoPassword(false), sudoFailed(false), withoutSudo(false),
      tryLoginPassword(true), sudoMissing(false), isXenHost(false), xenTotalMemoryMB(0), xenCpuCount(0), pageSize(0)
{
}

LinuxVariant::~LinuxVariant()
{
    sudoPassword.Dispose();
}

void LinuxVariant::FillDisk(NeverNull<UnixDisk> const& disk)
{
    FillDiskFromDf(*target, *disk);
}

LinuxHostContext LinuxVariant::HostContext()
{
    return LinuxHostContext{*target, *this, isXenHost, xenTotalMemoryMB, xenCpuCount};
}

void LinuxVariant::GetCpuInfo()
{
    LinuxHostContext host = HostContext();
    GetLinuxCpuInfo(host);
}

void LinuxVariant::GetMemoryInfo()
{
    LinuxHostContext host = HostContext();
    GetLinuxMemoryInfo(host);
}

void LinuxVariant::FetchMachinePollInfo(NeverNull<PollResults> const& results, int, DateTime time)
{
    LinuxHostContext host = HostContext();
    FetchLinuxMachinePoll(host, *results, time);
}

bool LinuxVariant::TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time)
{
    Fetch(dropped, 0, time);
    if (target->IsClosing())
        return true;
    FetchMachinePollInfo(dropped, 0, time);
    return true;
}

void LinuxVariant::GetDomain()
{
    LinuxHostContext host = HostContext();
    GetLinuxDomain(host);
}

void LinuxVariant::Escape(Secret& password, FixedString& out)
{
    password.Decrypt();
    std::string_view const text = View(password);
    FixedString escaped(static_cast<int>(text.size()) * 4 + 1);
    char* p = const_cast<char*>(escaped.GetPtr());
    for (char c : text) {
        if (c == '\'') {
            *p++ = '\'';
            *p++ = '\\';
            *p++ = '\'';
            *p++ = '\'';
        } else {
            *p++ = c;
        }
    }
    password.EncryptAndClearPlainText();
    out.Copy(escaped);
    escaped.SecureDeleteBuffer();
    hasSudoPassword = out.GetLength() > 0;
}

void LinuxVariant::GetSudo(FixedString& out)
{
    Escape(target->_sudoPassword, out);
}

void LinuxVariant::GetSudoFromPassword(FixedString& out)
{
    Escape(target->_password, out);
}

bool LinuxVariant::GetPassword()
{
    FixedString password(512);
    GetSudo(password);
    if (!hasSudoPassword && tryLoginPassword) {
        XTrace::Info("Trying regular password for sudo...");
        GetSudoFromPassword(password);
    }
    if (!hasSudoPassword) {
        password.SecureDeleteBuffer();
        return false;
    }
    FixedString test(SudoWrapFormat, FormatArgs(password, StaticString("echo passed")));
    std::unique_ptr<ShellCommandBase> command(target->AllocShellCommandBase().Release());
    sudoFailed = true;
    if (command->Script(test, 0, readresponse_default) == 0) {
        String line;
        while (command->GetNextLine(line)) {
            // The echoed test command holds "passed" too.
            if (SkipSudoLine(line, true))
                continue;
            if (line.Contains("passed")) {
                XTrace::Info("Have sudo.");
                sudoFailed = false;
                break;
            }
            if (line.Contains("sudo: command not found")) {
                XTrace::Info("sudo is not installed.");
                sudoMissing = true;
                break;
            }
        }
        // A runner that keeps standard error apart hands the shell's complaint on there; where
        // the host's /tmp lost it, the shell's status says as much.
        CommandOutcome const& outcome = command->LastOutcome();
        if (sudoFailed && !sudoMissing && outcome.NotFound() &&
            (IsToolMissingLine(outcome.firstErrorLine, "sudo") || outcome.NotFoundWithoutWords())) {
            XTrace::Info("sudo is not installed.");
            sudoMissing = true;
        }
    }
    test.SecureDeleteBuffer();
    sudoPassword.SetFromPlainText(password);
    sudoPassword.EncryptAndClearPlainText();
    password.SecureDeleteBuffer();
    return true;
}

void LinuxVariant::FormatSudoCommand(FixedString& out, IString const& command)
{
    if (isRoot || withoutSudo) {
        out.Copy(command);
        return;
    }
    sudoPassword.Decrypt();
    out.Format(SudoWrapFormat, FormatArgs(sudoPassword, command));
    sudoPassword.EncryptAndClearPlainText();
}

void LinuxVariant::TrimSudoFirstLine(String& line)
{
    std::string_view const text = View(line);
    if (withoutSudo || (text.rfind("[sudo]", 0) != 0 && text.rfind("sudo", 0) != 0))
        return;
    size_t const colon = text.find(':');
    if (colon != std::string_view::npos) {
        // sudo's prompt ends in ": "; that blank is the prompt's, not the output's.
        size_t start = colon + 1;
        if (start < text.size() && text[start] == ' ')
            ++start;
        line.Copy(String(std::string(text.substr(start))));
        return;
    }
    XTrace::Info("sudo line did not return with expected ':' character.'");
    if (IsEchoedSudoCommand(text)) {
        LogEchoedSudoCommand(text);
        return;
    }
    XTrace::Error("Unexpected line: {0,s}", FormatArgs(line));
}

bool LinuxVariant::SkipSudoLine(String const& line, bool beforeOutput)
{
    if (isRoot || withoutSudo)
        return false;
    std::string_view const text = View(line);
    if (IsEchoedSudoCommand(text)) {
        LogEchoedSudoCommand(text);
        return true;
    }
    if (!beforeOutput || !IsSudoWarning(text))
        return false;
    // Logged as sudo wrote it, without the prompt it may follow.
    std::string_view const warning = AfterSudoPrompt(text);
    // sudo's "command not found" about an inventory tool has a warning of its own.
    if (NoteMissingTool(warning))
        return true;
    // A warning that changes with every command (a time in it) must not grow the set forever.
    constexpr size_t MostWarningsKept = 64;
    if (loggedSudoWarnings.size() < MostWarningsKept && loggedSudoWarnings.emplace(warning).second)
        XTrace::Warn(string_span(warning.data(), warning.size()));
    return true;
}

bool LinuxVariant::NoteMissingTool(char const* tool, CommandOutcome const& outcome)
{
    if (!outcome.NotFound())
        return false;
    if (NoteMissingTool(AfterSudoPrompt(outcome.firstErrorLine)))
        return true;
    if (!outcome.NotFoundWithoutWords())
        return false;
    for (InventoryTool const& known : InventoryTools)
        if (std::string_view(known.name) == tool) {
            if (missingTools.insert(known.name).second)
                XTrace::Warn("The tool '{0,s}' is not available on {1,s}: {2,s} are left empty.",
                             FormatArgs(StaticString(known.name), target->GetDisplayName(),
                                        StaticString(known.leftEmpty)));
            return true;
        }
    return false;
}

bool LinuxVariant::NoteMissingTool(std::string_view line)
{
    for (InventoryTool const& tool : InventoryTools) {
        if (!IsToolMissingLine(line, tool.name))
            continue;
        if (missingTools.insert(tool.name).second)
            XTrace::Warn("The tool '{0,s}' is not available on {1,s}: {2,s} are left empty.",
                         FormatArgs(StaticString(tool.name), target->GetDisplayName(), StaticString(tool.leftEmpty)));
        return true;
    }
    return false;
}

} // namespace Qorva
