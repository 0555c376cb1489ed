// ShellRedirector: the command line, the preset answers, the shell objects over the
// pseudo-terminal and the saved configuration record.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/RemoteShellCommand.h"
#include "Core/OS/Linux/RemoteShellDirectory.h"
#include "Core/OS/Linux/RemoteShellFile.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

std::string ShellRedirector::FindOnPath(char const* name)
{
    if (std::strchr(name, '/') != nullptr)
        return name;
    char const* path = std::getenv("PATH");
    std::string const directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The comparison includes the end of the string so that an empty entry after a last colon is
    // still tried: for "/bin:" the second turn starts at 5, the string's length.
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string candidate = directories.substr(start, end - start);
        // An empty PATH entry means the current directory, so the name is then tried without a
        // slash before it, which would make it a path from the root.
        candidate += candidate.empty() ? "" : "/";
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return name;
}

ShellRedirector::ShellRedirector(NeverNull<TargetManager> const& manager, IString const& sshPath,
                                 IString const& commandLine)
    : UnixTarget(manager, StaticString("")), _sshPath(sshPath), _masterFd(-1), _childPid(0), _connectionLost(false),
      _prompts(16), _presetLogin(false), _initializing(false), _prepared(false), _consoleIn(0), _consoleOut(1)
{
    _connectionKind.Copy(StaticString("ssh"));
    if (!commandLine.IsNull())
        _commandLine.assign(commandLine.GetPtr(), static_cast<size_t>(commandLine.GetLength()));
    // The arguments are split from the line as given, before the clean-up below, which works on a
    // copy.
    ParseArgs();
    // The line is logged and saved: it keeps no line end of any kind.
    std::string display = _commandLine;
    // Line ends at the tail go first, so that they do not turn into trailing blanks below: "ssh
    // host\r\n" becomes "ssh host", while a line feed between two words becomes a space.
    while (!display.empty() && (display.back() == '\n' || display.back() == '\r'))
        display.pop_back();
    for (char& c : display)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (!commandLine.IsNull())
        _displayCommandLine.Copy(String(display.c_str()));
    XTrace::Info("Initiating discovery on a remote Unix server '{0,s}'", FormatArgs(_displayCommandLine));
}

ShellRedirector::~ShellRedirector()
{
    // A child the close never ended is still counted, but its name is gone with this object.
    StackLock guard(_procLock);
    std::erase(_running, this);
}

// Splits _commandLine at unquoted spaces and line feeds into _argv; `start` marks where the
// current word begins. The line ssh -p 22 "a b" gives three arguments: -p, 22 and a b. Text in
// double quotes stays one word without its quotes, and a NUL ends the line.
void ShellRedirector::ParseArgs()
{
    _argv.clear();
    size_t const length = _commandLine.size();
    size_t start = 0;
    size_t index = 0;
    bool inQuotes = false;
    bool full = false;
    // Takes the word from `start` up to `end`. Empty words, as runs of spaces produce, are dropped
    // unless quoted. A leading unquoted "ssh" is dropped too, because the program's path is held
    // apart in _sshPath; a later "ssh" is kept as an argument.
    auto take = [&](size_t end, bool keepEmpty) {
        std::string word = _commandLine.substr(start, end - start);
        if ((word.empty() && !keepEmpty) || (word == "ssh" && _argv.empty() && !keepEmpty))
            return;
        _argv.push_back(word);
        // The word that reaches MaxArguments is still kept; it stops the loop and the tail below,
        // so the rest of the line is ignored.
        full = _argv.size() >= static_cast<size_t>(MaxArguments);
    };
    for (; index < length && _commandLine[index] != '\0' && !full; ++index) {
        char const c = _commandLine[index];
        if (!inQuotes && (c == ' ' || c == '\n')) {
            take(index, false);
            start = index + 1;
        } else if (!inQuotes && c == '"') {
            start = index + 1;
            inQuotes = true;
        } else if (inQuotes && c == '"') {
            // A closing quote ends its word at once, and "" yields an empty argument. A space
            // right after it finds an empty unquoted word, which take drops.
            take(index, true);
            start = index + 1;
            inQuotes = false;
        }
    }
    // The last word has no separator after it, so it is taken here, cut at a NUL if there is one.
    // A quote left open also ends here, its text forming one word.
    if (!full && start < length) {
        size_t end = _commandLine.find('\0', start);
        take(end == std::string::npos ? length : end, false);
    }
}

std::vector<std::string> ShellRedirector::Arguments() const
{
    return _argv;
}

void ShellRedirector::PresetUsernameAndPassword(IString const& user, IString const& password)
{
    _presetLogin = true;
    _presetUser = user.IsNull() ? std::string() : std::string(user.GetPtr(), static_cast<size_t>(user.GetLength()));
    // The line feed stands for the Enter key, so an answer can be written to the terminal as it
    // is.
    FixedString const userAnswer("{0,s}\n", FormatArgs(user));
    FixedString const passwordAnswer("{0,s}\n", FormatArgs(password));
    struct Pair
    {
        char const* prompt;
        FixedString const* answer;
        bool withoutEcho;
    };
    // The user name is registered under two prompt words, since a host may ask with either. Only
    // the password is marked as needing echo off; the two name entries are instead tied to a login
    // prompt's form.
    for (Pair const& pair : {Pair{"user", &userAnswer, false}, Pair{"login", &userAnswer, false},
                             Pair{"password", &passwordAnswer, true}}) {
        auto* response = new ExpectResponse();
        response->_prompt.Copy(StaticString(pair.prompt));
        response->_answer.SetFromPlainText(*pair.answer);
        // Must follow SetFromPlainText: it leaves the stored answer encrypted, with the plain text
        // in the Secret cleared.
        response->_answer.EncryptAndClearPlainText();
        response->_withoutEcho = pair.withoutEcho;
        response->_atLoginPrompt = !pair.withoutEcho;
        _prompts.Add(response);
    }
    // A separate copy of the password alone, without the line feed, which getPassword hands out.
    _sshPassword.SetFromPlainText(password);
    _sshPassword.EncryptAndClearPlainText();
}

void ShellRedirector::SetConsole(int inputDescriptor, int outputDescriptor)
{
    _consoleIn = inputDescriptor;
    _consoleOut = outputDescriptor;
}


NeverNullTransfer<ShellCommandBase> ShellRedirector::AllocShellCommandBase()
{
    // The master side of a pseudo-terminal carries both directions, so the same descriptor is
    // passed for reading and for writing. The file and directory objects below are built alike,
    // each with this target as the owner it reports to.
    return NeverNullTransfer<ShellCommandBase>(
        new RemoteShellCommand(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

NeverNullTransfer<ShellFileBase> ShellRedirector::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(
        new RemoteShellFile(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

NeverNullTransfer<ShellDirectoryBase> ShellRedirector::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(
        new RemoteShellDirectory(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this)));
}

void ShellRedirector::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    // The machine records come first, then the fields particular to a remote Linux host. Machine 0
    // must exist by now, as its initial name becomes the address.
    FillMachineRecords(config);
    config->Type.Copy(StaticString("linux"));
    config->Address.Copy(GetMachine(0)->GetInitialName());
    // The single-line form is saved, not the raw _commandLine, which may hold line ends.
    config->CommandLine.Copy(_displayCommandLine);
}

} // namespace Qorva
