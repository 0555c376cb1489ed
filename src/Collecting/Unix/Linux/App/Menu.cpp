// The menu between discovery and the session, on single key presses, and its settings commands.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/TerminalText.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

enum Message
{
    MsgBeginMonitoring = 5,
    MsgChooseMachine = 8,
    MsgNameKept = 9,
    MsgEnterHours = 10,
    MsgDiskRemoved = 33,
    MsgDeviceHeader = 37,
    MsgDisksMonitored = 38,
    MsgDeviceRow = 32,
    MsgExtendedRange = 52,
    MsgExtendedNotice = 53,
    MsgHoursUnchanged = 83,
    MsgRenaming = 85,
    MsgRenamed = 86,
    MsgMachineRow = 87,
    MsgOptions = 88,
    MsgNewName = 93,
    MsgNewOutputName = 94,
    MsgNoMachines = 95,
    MsgNoDiskRemoved = 96,
    MsgOutputChanged = 104,
    MsgOutputUnchanged = 106,
    MsgRemoveOption = 124,
    MsgChooseDisk = 125,
    MsgDiskRow = 126,
    MsgDiskIndexHeader = 127,
    MsgServersAndDisks = 131,
    MsgHoursSet = 133,
    MsgRange = 134,
    MsgCannotCreate = 145,
    MsgUnexpectedResponse = 151,
};

// The answer buffers of the prompts, without their terminators.
constexpr size_t OutputNameLimit = 1023;
constexpr size_t HoursLimit = 63;
constexpr size_t IndexLimit = 255;

// The line, or an empty one at the end of input. False, with message 151 shown, for an answer
// longer than the prompt takes: it is refused whole, never cut and used.
bool ReadAnswer(ConsoleInput& input, size_t limit, std::string& line)
{
    ConsoleInput::LineResult const result = input.ReadLine(line, limit);
    if (result == ConsoleInput::Line)
        return true;
    line.clear();
    if (result == ConsoleInput::EndOfInput)
        return true;
    PrintMessage(MsgUnexpectedResponse);
    return false;
}

// The performance log keeps only these characters of a machine's name (and writes the others,
// the backslash among them, as \xNN), so a new name holding any other is refused instead of
// being changed silently.
bool IsKeptWhole(std::string const& name)
{
    String const typed(name.c_str());
    return XmlAttributeValueString(typed).GetLength() == typed.GetLength();
}

// The characters beside letters, digits and the blank that a name may hold.
std::string NameSigns()
{
    std::string signs;
    for (char const c : std::string(XmlAttributeValueString::_validChars.GetPtr()))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ')
            signs += signs.empty() ? std::string(1, c) : std::string(" ") + c;
    return signs;
}

bool EndsWith(std::string const& text, char const* ending)
{
    std::string const end(ending);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsDirectory(std::string const& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An index as C reads one (decimal, 0x hexadecimal, leading-zero octal); only a whole number that
// starts with a digit counts, so no stray text selects the first entry.
bool ParseIndex(std::string const& text, long& value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return errno == 0 && end != text.c_str();
}

} // namespace

void qorva::PrintOptions()
{
    XTrace::Info("PrintOptions()");
    for (;;) {
        int const disks = GetDeviceCount();
        PrintMessage(MsgServersAndDisks, FormatArgs(GetTargetCount(), disks));
        StaticString const none("");
        // Two of the arguments are option lines of the table, which keep their line ends: only
        // the output name, the user's, is escaped.
        FixedString(Strings::Table[MsgOptions],
                    FormatArgs(disks > 0 ? Strings::Table[MsgBeginMonitoring] : none, TerminalName(_outputName),
                               _sessionMinutes / 60, disks > 0 ? Strings::Table[MsgRemoveOption] : none))
            .StandardOut();
        int const key = ReadKey();
        if (key < 0) {
            // Nothing more can be typed: the menu would only wait for ever.
            XTrace::Info("End of input at the menu.  Exiting.");
            _exitCode = ExitIncomplete;
            StopPolling();
            Exit();
            return;
        }
        if (DoMenuKey(key))
            return;
    }
}

bool qorva::DoMenuKey(int key)
{
    bool const disks = GetDeviceCount() > 0;
    switch (key) {
    case '1':
        if (!disks)
            break;
        RunSession();
        return true;
    case '2':
        ChangeOutputFilePath();
        return false;
    case '3':
        ChangeSessionDuration();
        return false;
    case '4':
        ShowListOfDevices();
        return false;
    case '5':
        return AddRemoteMachine();
    case '6':
        ChangeMachineName();
        return false;
    case '7':
        if (!disks)
            break;
        RemoveADevice();
        return false;
    case '8':
        XTrace::Info("User selected to quit OSTIV.");
        StopPolling();
        Exit();
        return true;
    default:
        break;
    }
    PrintMessage(MsgUnexpectedResponse);
    return false;
}

void qorva::ShowListOfDevices()
{
    if (GetTargetCount() == 0) {
        PrintMessage(MsgNoMachines);
        return;
    }
    PrintMessage(MsgDisksMonitored);
    PrintMessage(MsgDeviceHeader);
    for (int t = 0; t < GetTargetCount(); ++t) {
        CanBeNull<Target> target = GetTarget(t);
        for (int d = 0; d < target->DeviceCount(); ++d) {
            CanBeNull<Device> device = target->GetDevice(d);
            // The machine's name, as the poll tables show it: a replayed label, not the host's.
            if (!device.IsNull())
                PrintMessage(MsgDeviceRow, FormatArgs(device->GetMachine()._MachineName, device->_Name));
        }
    }
    PrintText("\n");
    PressAnyKey();
}

void qorva::ChangeOutputFilePath()
{
    for (;;) {
        PrintMessage(MsgNewOutputName);
        std::string name;
        if (!ReadAnswer(_input, OutputNameLimit, name))
            continue;
        if (name.empty()) {
            PrintMessage(MsgOutputUnchanged, FormatArgs(_outputName));
            break;
        }
        std::string const extension(OutputExtension().GetPtr());
        if (IsDirectory(name))
            name.append(EndsWith(name, "/") ? "" : "/").append("linux").append(extension);
        if (!EndsWith(name, extension.c_str()))
            name += extension;
        String const path(name.c_str());
        if (TouchFilename(path)) {
            _outputName = path;
            _outputNameIsDefault = false;
            PrintMessage(MsgOutputChanged, FormatArgs(path));
            break;
        }
    }
    SaveConfiguration();
    PressAnyKey();
}

bool qorva::TouchFilename(IString const& path)
{
    std::string const name(path.GetPtr() != nullptr ? path.GetPtr() : "", static_cast<size_t>(path.GetLength()));
    // Created only when nobody else made it first, so the file removed below is always ours; an
    // earlier output of the same name is only opened, never truncated.
    int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    bool created = descriptor >= 0;
    if (!created && errno == EEXIST)
        descriptor = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        int const error = errno;
        XTrace::Error("Failed to touch the qorva file path '{0,s}' with errno={1,n}", FormatArgs(path, error));
        PrintMessage(MsgCannotCreate, FormatArgs(path));
        return false;
    }
    ::close(descriptor);
    if (created)
        ::unlink(name.c_str());
    return true;
}

void qorva::ChangeSessionDuration()
{
    bool const extended = IsRunFlagSet(FlagExtended);
    unsigned long const most = extended ? 168 : 24;
    for (;;) {
        if (extended)
            PrintMessage(MsgExtendedNotice);
        PrintMessage(MsgEnterHours);
        std::string answer;
        if (!ReadAnswer(_input, HoursLimit, answer))
            continue;
        if (answer.empty()) {
            PrintMessage(MsgHoursUnchanged);
            break;
        }
        // The number at the start of the line counts ("12abc" is 12).
        unsigned long hours = 0;
        size_t digits = 0;
        while (digits < answer.size() && answer[digits] >= '0' && answer[digits] <= '9' && hours <= most) {
            hours = hours * 10 + static_cast<unsigned long>(answer[digits] - '0');
            ++digits;
        }
        if (digits > 0 && hours >= 4 && hours <= most) {
            _sessionMinutes = static_cast<int32_t>(hours * 60);
            _sessionHours = static_cast<int32_t>(hours);
            PrintMessage(MsgHoursSet, FormatArgs(static_cast<unsigned int>(hours)));
            break;
        }
        PrintMessage(extended ? MsgExtendedRange : MsgRange);
    }
    SaveConfiguration();
    PressAnyKey();
}

void qorva::ChangeMachineName()
{
    for (;;) {
        PrintMessage(MsgChooseMachine);
        for (int t = 0; t < GetTargetCount(); ++t)
            PrintMessage(MsgMachineRow, FormatArgs(t, GetTarget(t)->GetDisplayName()));
        std::string answer;
        if (!ReadAnswer(_input, IndexLimit, answer))
            continue;
        if (answer.empty())
            return;
        long index = -1;
        if (!ParseIndex(answer, index) || index < 0 || index >= GetTargetCount()) {
            PrintMessage(MsgUnexpectedResponse);
            continue;
        }
        Target& target = *GetTarget(static_cast<int>(index));
        String const old(target.GetDisplayName());
        PrintMessage(MsgRenaming, FormatArgs(old));
        PrintMessage(MsgNewName);
        std::string name;
        if (!ReadAnswer(_input, IndexLimit, name))
            continue;
        if (name.empty()) {
            PrintMessage(MsgNameKept, FormatArgs(old));
        } else if (!IsKeptWhole(name)) {
            XTrace::Info("Rename refused: the name holds characters the log cannot keep.");
            PrintText(("A name may hold only letters, digits, blanks and " + NameSigns() + "\n").c_str());
            PrintMessage(MsgNameKept, FormatArgs(old));
        } else {
            String const label(name.c_str());
            PrintMessage(MsgRenamed, FormatArgs(old, label));
            if (auto* unix = dynamic_cast<UnixTarget*>(&target))
                unix->ChangeHostName(label);
            else
                XTrace::Error("Target {0,s} cannot be renamed.", FormatArgs(old));
        }
        SaveConfiguration();
        PressAnyKey();
        return;
    }
}

void qorva::RemoveADevice()
{
    for (;;) {
        PrintMessage(MsgChooseDisk);
        PrintMessage(MsgDiskIndexHeader);
        unsigned int running = 0;
        for (int t = 0; t < GetTargetCount(); ++t) {
            CanBeNull<Target> target = GetTarget(t);
            for (int d = 0; d < target->DeviceCount(); ++d, ++running) {
                CanBeNull<Device> device = target->GetDevice(d);
                PrintMessage(MsgDiskRow, FormatArgs(running, device->GetMachine()._MachineName, device->_Name));
            }
        }
        std::string answer;
        if (!ReadAnswer(_input, IndexLimit, answer))
            continue;
        if (answer.empty()) {
            PrintMessage(MsgNoDiskRemoved);
            PressAnyKey();
            return;
        }
        long index = -1;
        if (answer[0] >= '0' && answer[0] <= '9') {
            char* end = nullptr;
            errno = 0;
            index = std::strtol(answer.c_str(), &end, 10);
            if (errno != 0)
                index = -1;
        }
        if (index >= 0 && index < GetDeviceCount()) {
            long seen = 0;
            for (int t = 0; t < GetTargetCount(); ++t) {
                CanBeNull<Target> target = GetTarget(t);
                int const count = target->DeviceCount();
                if (index >= seen + count) {
                    seen += count;
                    continue;
                }
                CanBeNull<Device> device = target->GetDevice(static_cast<int>(index - seen));
                PrintMessage(MsgDiskRemoved, FormatArgs(device->GetMachine()._MachineName, device->_Name));
                TargetManager::RemoveDevice(NeverNull<Device>(device.ptr()));
                break;
            }
            // Each change is saved, this one too.
            SaveConfiguration();
            PressAnyKey();
            return;
        }
        PrintMessage(MsgUnexpectedResponse);
    }
}

} // namespace Qorva
