// build/qorva_hostprobe [--interval S] [--noraw] [--fixture DIR] [--access-log FILE]
//                       [--sudo-password-env NAME]
// Discovers the disks of this machine (or of the recorded host DIR) through the Linux back-end
// and a small manager of its own, which answers a sudo request with skip as the non-interactive
// application does. Standard output, fields separated by one tab:
//   disk NAME blocks=B used=U serial=S paths=P,Q      per disk in the target's order ("-": none)
//   poll 1 / poll 2                                   each as taken, S seconds apart (S > 0)
//   rate NAME interval=E ri= wi= rbps= wbps= rz= wz= rl= wl= qd=   per disk of the second poll
// Log lines go to standard error. Exit 0 when the discovery completed with a disk, else 1 with
// the error text on standard error (2 for a bad command line).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/String.h"
#include "Support/RecordedHost.h"
#include "Support/StandardErrorTrace.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

// Runs the Linux back-end from the command line and prints the disks and rates it reports. main
// reads the options, sets up trace, static state and back-end, then gives one RecordedHost to a
// ProbeManager and starts its authentication. Answers come back as messages: the manager's
// handlers, run inside PumpUntil, record the end, the error text, the number of polls and a Rates
// per device, and main waits on those members. When a disk was found it fetches twice and prints
// the second poll's rates. The manager must go before the registration and the static state are
// taken down.
struct Rates
{
    // OnDevicePollResultReceived fills these by position, so a change of order or a new field has
    // to be made there too.
    double readIOPS, writeIOPS, readBlocksPS, writeBlocksPS, readSize, writeSize, readLatency, writeLatency,
        queueDepth;
};

// The handlers record what main waits for, and the empty ones are events the probe has no use for.
class ProbeManager : public TargetManager
{
public:
    void OnNewDevice(NeverNull<NewDevice> const&) override {}
    // Stores the rates under the device's address, which main looks up again through the host's
    // disks. A later poll overwrites an earlier one, so after two polls the map holds the second
    // one's rates.
    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override
    {
        for (DevicePollResult* result : message->_deviceResults) {
            // The cast relies on the Linux back-end being the one that main registers.
            auto* r = static_cast<LinuxDevicePollResult*>(result);
            rates[&result->GetDevice()] = {r->_readIOPS,          r->_writeIOPS,        r->_readBlocksPS,
                                           r->_writeBlocksPS,     r->_avgReadSizeBlocks, r->_avgWriteSizeBlocks,
                                           r->_readLatency,       r->_writeLatency,     r->_avgQueueDepth};
        }
        // Counts messages, not devices, and rises after the rates are stored.
        ++polls;
    }
    // An error also ends the discovery. main tells the two endings apart by the error text, which
    // stays empty on success.
    void OnCommunicationError(NeverNull<CommunicationError> const& message) override
    {
        error = Text(message->_message);
        ended = true;
    }
    // A disk gone or back is no end of the probe.
    void OnTargetNotice(NeverNull<TargetNotice> const&) override {}
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override { ended = true; }
    void OnProgressUpdate(NeverNull<ProgressUpdate> const&) override {}
    void OnPLogWriterError() override {}
    void OnCompressionComplete() override {}
    void OnCancelComplete() override {}
    // The answer, an empty secret with the skip flag, is posted as a message instead of being
    // handed over inside this call. The cast to UnixTarget holds because the one target added is a
    // RecordedHost.
    void OnRequestSudo(NeverNull<Target> const& target) override
    {
        Secret none;
        PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(
            new ContinueSudoMsg(NeverNull<UnixTarget>(static_cast<UnixTarget*>(target.ptr())),
                                NeverNullTransfer<RequestSudoResponse>(new RequestSudoResponse(none, true)))));
    }
    // Sets the flag under the mutex that PumpUntil waits with, so a wake that comes between a pump
    // and the wait is kept and the wait returns at once.
    void OnWakeUpMessagePump() override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _woken = true;
        _wake.notify_all();
    }

    // Runs the messages until done() or the time is up.
    template <class Done>
    bool PumpUntil(Done done, std::chrono::seconds limit)
    {
        auto const end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Pumping comes before both checks, so messages already queued are handled even when
            // the time is up.
            MessagePumpAwake();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::unique_lock<std::mutex> lock(_mutex);
            // The flag guards against spurious wake-ups, and the 100 ms bound makes the loop look
            // at done() and the limit again when no wake comes. The limit can therefore be overrun
            // by about that much.
            _wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return _woken; });
            // Cleared while the lock is held and followed by a pump, so a message announced before
            // this point is still picked up.
            _woken = false;
        }
    }

    bool ended = false;
    std::string error;
    int polls = 0;
    std::map<Device const*, Rates> rates;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _woken = false;
};

std::string Fixed3(double value)
{
    // snprintf cuts off a number too long for the buffer instead of writing past it.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Every occurrence of the password, as typed or as written into a command, becomes ***.
std::string Masked(std::string line, std::string const& password)
{
    // An empty string is found at every position, so the loop below would add stars without end.
    if (password.empty())
        return line;
    // Inside single quotes a shell command writes ' as '\'', so a'b is looked for as a'\''b as
    // well.
    std::string escaped;
    for (char c : password)
        escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The escaped form goes first because it can contain the plain one: masking the password '
    // first would break up '\'' and leave its backslash behind.
    for (std::string const& secret : {escaped, password}) {
        // The search goes on behind the three stars just written; otherwise a password such as *
        // would be found in its own mask forever.
        for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 3))
            line.replace(at, secret.size(), "***");
    }
    return line;
}

// Hands back the exit code, so a caller can print the text and leave in one statement.
int Usage()
{
    std::cerr << "usage: qorva_hostprobe [--interval S] [--noraw] [--fixture DIR] [--access-log FILE] "
                 "[--sudo-password-env NAME]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int interval = 10;
    bool noRaw = false;
    std::string fixture;
    std::string accessLog;
    std::string passwordVariable;
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        // An option that lacks its value matches no branch below and ends in Usage.
        bool const hasValue = i + 1 < argc;
        if (option == "--noraw") {
            noRaw = true;
        } else if (option == "--interval" && hasValue) {
            char* end = nullptr;
            long const value = std::strtol(argv[++i], &end, 10);
            // The check of end refuses trailing text such as 5s, and the range keeps the value
            // within an int. 0 is allowed and turns the two polls off.
            if (*end != '\0' || value < 0 || value > 86400)
                return Usage();
            interval = static_cast<int>(value);
        } else if (option == "--fixture" && hasValue) {
            fixture = argv[++i];
        } else if (option == "--access-log" && hasValue) {
            accessLog = argv[++i];
        } else if (option == "--sudo-password-env" && hasValue) {
            passwordVariable = argv[++i];
        } else {
            return Usage();
        }
    }
    std::string password;
    // The command line carries the variable's name and not the password. An unset variable counts
    // as an empty password.
    if (!passwordVariable.empty()) {
        char const* value = std::getenv(passwordVariable.c_str());
        password = value ? value : "";
    }

    // Stays 1 unless a disk was found without an error.
    int status = 1;
    {
        Shared<ITrace> logger(new StandardErrorTrace(LogLevelInfo));
        Shared<StaticState> state = StaticState::Construct(StaticStateConfig(
            logger, Shared<OstivMetaTag>(), String("Host Probe"), String("1.0"), String("")));
        if (noRaw)
            StaticState::SetNoRawOn();
        // Has to come before the host starts its discovery, and is taken back below by registering
        // a null factory.
        RegisterLinuxSysStats();
        {
            // Lives in a block of its own so that it is destroyed, and its target with it, before
            // the registration and the static state go.
            StopsWorkersFirst<ProbeManager> manager;
            RecordedHost* host = nullptr;
            try {
                host = new RecordedHost(NeverNull<TargetManager>(&manager), fixture);
            } catch (std::exception const& error) {
                std::cerr << "error: " << error.what() << "\n";
                return 1;
            }
            // Ownership passes to the manager here. The plain pointer is used on below, which
            // holds while the manager lives.
            manager.AddTarget(NeverNullTransfer<Target>(host));
            Credentials credentials;
            credentials._sudoPassword.SetFromPlainText(String(password));
            // Replaces the plain text in the credentials. main's own password string stays,
            // because Masked needs it for the access log.
            credentials._sudoPassword.EncryptAndClearPlainText();
            host->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
            // A discovery that runs past ten minutes gets an error text, which makes found false
            // below.
            if (!manager.PumpUntil([&] { return manager.ended; }, std::chrono::seconds(600)))
                manager.error = "The discovery did not end.";

            // Runs after a failed discovery too, so disks found up to then are still printed.
            for (int i = 0; i < host->_disks.Count(); ++i) {
                auto* disk = static_cast<LinuxSysStatsDisk*>(host->_disks[i]);
                DiskSerialNumber const* serial = disk->device.GetSerialNumber();
                std::string paths;
                for (int p = 0; p < disk->pathDisks.Count(); ++p)
                    paths += (paths.empty() ? "" : ",") + Text(disk->pathDisks[p]->name);
                std::cout << "disk\t" << Text(disk->name) << "\tblocks=" << disk->device._blocks
                          << "\tused=" << disk->device._blocksUsed
                          << "\tserial=" << (serial ? Text(serial->GetKey()) : "-")
                          << "\tpaths=" << (paths.empty() ? "-" : paths) << "\n";
            }
            std::cout.flush();
            // Disks alone are not enough: with an error text the polls are left out and the exit
            // status stays 1.
            bool const found = manager.error.empty() && host->_disks.Count() > 0;
            if (found && interval > 0) {
                DateTime const first = DateTime::UtcNow();
                host->Fetch(1, first);
                manager.PumpUntil([&] { return manager.polls >= 1; }, std::chrono::seconds(30));
                std::cout << "poll 1\n" << std::flush;
                // Nothing is pumped during the sleep, so messages that come meanwhile wait for the
                // next PumpUntil.
                std::this_thread::sleep_for(std::chrono::seconds(interval));
                DateTime const second = DateTime::UtcNow();
                host->Fetch(2, second);
                manager.PumpUntil([&] { return manager.polls >= 2; }, std::chrono::seconds(30));
                std::cout << "poll 2\n" << std::flush;
                // A tick is 100 ns, so 100000000 ticks are 10 seconds. The measured span is
                // printed and not the option's value, since waiting for the first poll adds to it.
                double const seconds = static_cast<double>(second.GetTicks() - first.GetTicks()) / 1e7;
                for (int i = 0; i < host->_disks.Count(); ++i) {
                    // This found is an iterator and hides the flag of the same name inside the
                    // loop. A disk without a poll result gets no rate line.
                    auto found = manager.rates.find(&host->_disks[i]->device);
                    if (found == manager.rates.end())
                        continue;
                    Rates const& r = found->second;
                    std::cout << "rate\t" << Text(host->_disks[i]->name) << "\tinterval=" << Fixed3(seconds)
                              << "\tri=" << Fixed3(r.readIOPS) << "\twi=" << Fixed3(r.writeIOPS)
                              << "\trbps=" << Fixed3(r.readBlocksPS) << "\twbps=" << Fixed3(r.writeBlocksPS)
                              << "\trz=" << Fixed3(r.readSize) << "\twz=" << Fixed3(r.writeSize)
                              << "\trl=" << Fixed3(r.readLatency) << "\twl=" << Fixed3(r.writeLatency)
                              << "\tqd=" << Fixed3(r.queueDepth) << "\n";
                }
                std::cout.flush();
            }
            // Written after the polls so that their accesses are in it, and after a failed
            // discovery as well.
            if (!accessLog.empty()) {
                std::ofstream out(accessLog);
                for (std::string const& line : host->AccessLog())
                    out << Masked(line, password) << "\n";
            }
            if (found) {
                status = 0;
            } else {
                std::cerr << "error: " << (manager.error.empty() ? "No disk was found." : manager.error) << "\n";
            }
        }
        // Takes the setup down in reverse order, now that the manager and its target are gone.
        RegisterUnixVariant(UnixVariantKind::Linux, nullptr);
        Context::SetStaticState(Shared<StaticState>());
    }
    return status;
}
