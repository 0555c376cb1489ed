// What the Linux CPU and machine-poll suites share: a recorded host with a machine, the host
// facts a back-end would keep, and sudo wrapping with or without a password.
#pragma once

#include <memory>
#include <string>

#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "Support/CollectorTest.h"
#include "Support/MachineHost.h"
#include "Support/RecordedHostFolder.h"
#include "Support/TestFiles.h"
#include "TargetFramework/DataObjects/Machine.h"

namespace Qorva::Test {

// Sudo as a back-end with a tested password does it: "printf '%s\\n' 'pw' | sudo -S COMMAND", and the
// prompt taken off the first line. Without a password commands go out unchanged.
class TestSudo : public ILinuxSudo
{
public:
    bool withPassword = false;

    void FormatSudoCommand(FixedString& out, IString const& command) override
    {
        if (withPassword)
            out.Format("printf '%s\\n' 'pw' | sudo -S {0,s}", FormatArgs(command));
        else
            out.Copy(command);
    }
    void TrimSudoFirstLine(String& line) override
    {
        std::string const text(line.GetPtr(), static_cast<size_t>(line.GetLength()));
        if (!withPassword || text.rfind("[sudo]", 0) != 0)
            return;
        size_t const colon = text.find(':');
        size_t start = colon + 1;
        if (start < text.size() && text[start] == ' ')
            ++start;
        line.Copy(text.substr(start));
    }
    bool SkipSudoLine(String const&, bool) override { return false; }
};

class LinuxHostTest : public CollectorTest
{
protected:
    // A host of the folder (empty: this machine, live) with its machine.
    MachineHost& Host(std::string const& folder)
    {
        if (!folder.empty())
            RecordedHostFolder(folder).Host("host1");
        host = std::make_unique<MachineHost>(NeverNull<TargetManager>(collector.get()), folder);
        host->readClock = [this] { return readTime; };
        machine = &host->AddMachine();
        return *host;
    }

    LinuxHostContext Context() { return LinuxHostContext{*host, sudo, isXenHost, xenTotalMemoryMB, xenCpuCount}; }

    TemporaryDirectory root{"linuxcpu"};
    // What the host's reads are stamped with; a poll moves it on.
    DateTime readTime{637134336000000000ULL, false};
    TestSudo sudo;
    bool isXenHost = false;
    uint64_t xenTotalMemoryMB = 0;
    int32_t xenCpuCount = 0;
    std::unique_ptr<MachineHost> host;
    Machine* machine = nullptr;
};

} // namespace Qorva::Test
