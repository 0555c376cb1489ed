// ssh_probe [--preset USER --password-env NAME] [--polls N --interval S] [--run CMD] [--trace FILE]
//           [--linux] [--typed-log FILE] "LINE"
//   One remote Unix host reached with the ssh found on PATH and the given command line, logged
//   in as the application does (typed on this console, or scripted from the user and the
//   password in the environment variable), discovered with a probe back-end of one disk whose
//   every poll runs CMD on the host and prints its lines as "out LINE". Prints "host", "uname",
//   "user" and "os" after the login, "poll K status S results R" after each poll (R: the poll
//   results received so far), "error 0xCODE text" for each error, and "children N" after the
//   close. Exit status 0 when the last poll left the target in status 2 and every poll gave results
//   (a poll that gave none is said: "ssh_probe: poll K gave no results").
//   --linux: the Linux back-end itself discovers and polls the host instead; "ready S" then says
//   the seconds from the start of the login to the end of the discovery, and "first-table S"
//   those to the first poll's results, the first poll asked for as soon as the discovery ended.
//   --typed-log: the file that the ssh on PATH appends every byte typed into it to
//   (bench/typed_bytes_ssh.py); each poll's line then ends in "typed B", the bytes of that poll.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/TraceBase.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Core/Strings/StaticString.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

using namespace Qorva;

namespace {

std::string g_run;

long FileSize(std::string const& path)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long>(size);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Text(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// One disk; each poll runs the command on the host.
class ProbeVariant : public UnixVariant
{
public:
    explicit ProbeVariant(NeverNull<UnixTarget> const& target) : _target(target.ptr()) {}
    int FindDevices() override
    {
        _target->AddDisk(StaticString("probe"), StaticString("/dev/null"));
        return FindDone;
    }
    void Fetch(NeverNull<PollResults> const&, int, DateTime) override
    {
        if (g_run.empty())
            return;
        NeverNullTransferable<ShellCommandBase> command(_target->AllocShellCommandBase());
        if (command->Script(String(g_run.c_str()), 0, readresponse_default) != 0)
            return;
        String line;
        while (command->GetNextLine(line))
            std::cout << "out " << (line.IsNull() ? "" : line.GetPtr()) << std::endl;
    }
    void FillDisk(NeverNull<UnixDisk> const&) override {}
    void GetCpuInfo() override {}
    void GetMemoryInfo() override {}
    void FetchMachinePollInfo(NeverNull<PollResults> const&, int, DateTime) override {}
    bool GetInstalledApps() override { return true; }

private:
    UnixTarget* _target;
};

class ProbeManager : public Bench::BenchManager
{
public:
    void OnDevicePollResultReceived(NeverNull<PollResults> const&) override
    {
        if (results++ == 0 && firstTable)
            firstTable();
    }
    std::function<void()> firstTable;
    void OnCommunicationError(NeverNull<CommunicationError> const& error) override
    {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error->_code));
        std::cout << "error " << code << " " << Text(error->_message) << std::endl;
        ++errors;
    }
    void OnTargetNotice(NeverNull<TargetNotice> const& notice) override
    {
        std::cout << "notice " << Text(notice->_message) << std::endl;
    }
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override { done = true; }
    int results = 0;
    int errors = 0;
    bool done = false;
};

int Usage()
{
    std::cerr << "usage: ssh_probe [--preset USER --password-env NAME] [--polls N --interval S] [--run CMD] "
                 "[--trace FILE] [--linux] [--typed-log FILE] \"LINE\"\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string presetUser, passwordEnv, traceFile, line, typedLog;
    bool linuxBackEnd = false;
    int polls = 0;
    int interval = 0;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--preset")
            presetUser = next();
        else if (arg == "--password-env")
            passwordEnv = next();
        else if (arg == "--polls")
            polls = std::atoi(next().c_str());
        else if (arg == "--interval")
            interval = std::atoi(next().c_str());
        else if (arg == "--run")
            g_run = next();
        else if (arg == "--trace")
            traceFile = next();
        else if (arg == "--linux")
            linuxBackEnd = true;
        else if (arg == "--typed-log")
            typedLog = next();
        else if (line.empty())
            line = arg;
        else
            return Usage();
    }
    if (line.empty() || (!presetUser.empty() && passwordEnv.empty()))
        return Usage();

    Shared<ITrace> logger;
    if (traceFile.empty()) {
        logger = Shared<ITrace>(new VoidTrace(LogLevelError, true));
    } else {
        std::filesystem::path const file = std::filesystem::absolute(traceFile);
        std::string const extension = file.has_extension() ? file.extension().string().substr(1) : "";
        logger = Shared<ITrace>(new FileTrace(
            FileTraceConfig(LogLevelDebug, string_span(file.stem().string()), string_span(extension), false, 0x7FFFFFFF,
                            string_span(""), string_span(file.parent_path().string()))));
    }
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("ssh_probe"), String(""), String("")));
    if (linuxBackEnd)
        RegisterLinuxSysStats();
    else
        RegisterUnixVariant(UnixVariantKind::Linux,
                            [](NeverNull<UnixTarget> const& target) -> UnixVariant* { return new ProbeVariant(target); });
    int status;
    int emptyPolls = 0;
    {
        StopsWorkersFirst<ProbeManager> manager;
        auto* target = new ShellRedirector(NeverNull<TargetManager>(&manager),
                                           String(ShellRedirector::FindOnPath("ssh").c_str()), String(line.c_str()));
        manager.AddTarget(NeverNullTransfer<Target>(target));
        if (!presetUser.empty()) {
            char const* password = std::getenv(passwordEnv.c_str());
            target->PresetUsernameAndPassword(String(presetUser.c_str()), String(password ? password : ""));
        }
        auto const start = std::chrono::steady_clock::now();
        manager.firstTable = [&] {
            if (linuxBackEnd)
                std::cout << "first-table " << SecondsSince(start) << std::endl;
        };
        target->BeginAuthenticate(CanBeNull<Credentials>());
        while (!manager.done && manager.errors == 0)
            manager.WaitAndPump(200);
        if (linuxBackEnd)
            std::cout << "ready " << SecondsSince(start) << std::endl;
        while (manager.WaitAndPump(100)) {}
        std::cout << "host " << Text(target->_hostName) << "\n"
                  << "uname " << Text(target->_operatingSystem) << "\n"
                  << "user " << Text(target->_shellUser) << "\n";
        CanBeNull<Machine> machine = target->GetMachine(0);
        std::cout << "os " << (machine.IsNull() ? "" : Text(machine->_OperatingSystem)) << std::endl;
        for (int k = 1; k <= polls && manager.done; ++k) {
            if (k > 1 || !linuxBackEnd)
                std::this_thread::sleep_for(std::chrono::seconds(interval));
            long const typedBefore = typedLog.empty() ? 0 : FileSize(typedLog);
            DateTime now;
            now.SetToUtcNow();
            int const resultsBefore = manager.results;
            target->Fetch(k, now);
            while (manager.results == resultsBefore && target->GetStatus() == UnixTarget::StatusReady)
                manager.WaitAndPump(100);
            while (manager.WaitAndPump(100)) {}
            if (manager.results == resultsBefore) {
                std::cerr << "ssh_probe: poll " << k << " gave no results" << std::endl;
                ++emptyPolls;
            }
            std::cout << "poll " << k << " status " << target->GetStatus() << " results " << manager.results;
            if (!typedLog.empty())
                std::cout << " typed " << FileSize(typedLog) - typedBefore;
            std::cout << std::endl;
        }
        status = target->GetStatus();
        target->ShutdownTarget();
        ShellRedirector::WaitForAllChildProcsToClose();
        while (manager.WaitAndPump(100)) {}
        std::cout << "children " << ShellRedirector::OutstandingProcs() << std::endl;
    }
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status == UnixTarget::StatusReady && emptyPolls == 0 ? 0 : 1;
}
