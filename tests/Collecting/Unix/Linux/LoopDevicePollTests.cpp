// The Linux disk poll against this machine's kernel: loop devices over sparse files, exact
// request counts by direct I/O. Counters survive a detach and a re-attach of the same device
// number, so only differences are compared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "LinuxDiskTesting.h"
#include "Support/Gate.h"
#include "Support/Subprocess.h"

namespace Qorva::Test {
namespace {

// The output of a command; std::runtime_error when it fails.
std::string Run(std::string const& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + output);
    return output;
}

// A loop device over a sparse file, detached when the test ends however it ends.
class LoopDevice
{
public:
    LoopDevice(TemporaryDirectory const& folder, std::string const& tag)
    {
        std::string const backing = folder.File(tag + ".img");
        std::ofstream(backing).close();
        std::filesystem::resize_file(backing, 16 << 20);
        _device = Run("losetup -f --show " + ShellWord(backing));
        while (!_device.empty() && (_device.back() == '\n' || _device.back() == ' '))
            _device.pop_back();
        if (_device.rfind("/dev/loop", 0) != 0)
            throw std::runtime_error("losetup gave no loop device: " + _device);
    }
    ~LoopDevice()
    {
        if (std::system(("losetup -d " + ShellWord(_device)).c_str()) != 0)
            ADD_FAILURE() << "could not detach " << _device;
    }
    LoopDevice(LoopDevice const&) = delete;
    LoopDevice& operator=(LoopDevice const&) = delete;

    std::string Name() const { return _device.substr(5); }
    std::string StatPath() const { return "/sys/block/" + Name() + "/stat"; }
    void Write4K(int count) const
    {
        Run("dd if=/dev/zero of=" + _device + " bs=4096 count=" + std::to_string(count) + " oflag=direct");
    }
    std::string StatLine() const
    {
        std::string line;
        std::getline(std::ifstream(StatPath()), line);
        return line;
    }
    // The reads completed, as the kernel counts them.
    uint64_t Reads() const { return StatField(0); }
    // Requests the device has taken and not yet completed.
    uint64_t InFlight() const { return StatField(8); }
    void OpenOnce() const
    {
        int const descriptor = ::open(_device.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            throw std::runtime_error("cannot open " + _device + ": " + std::strerror(errno));
        ::close(descriptor);
    }
    void Read4K(int count) const
    {
        Run("dd if=" + _device + " of=/dev/null bs=4096 count=" + std::to_string(count) + " iflag=direct");
    }

private:
    uint64_t StatField(int index) const
    {
        std::istringstream fields(StatLine());
        uint64_t value = 0;
        for (int i = 0; i <= index; ++i)
            if (!(fields >> value))
                throw std::runtime_error("unreadable " + StatPath() + ": " + StatLine());
        return value;
    }

    std::string _device;
};

class LoopDevicePollTest : public LinuxDiskTest
{
protected:
    // The kernel and udev look at a new device once (a partition scan at its first open, udev's
    // probe of what it holds), and their reads would land in a test's counts: counting starts
    // once that look is over. The first open is made here, so the kernel's scan happens in it;
    // udev says itself when its queue is empty. What no one announces, a reader that is still
    // at it, shows as requests in flight or counters that move.
    static void Settle(std::vector<LoopDevice const*> const& loops)
    {
        for (LoopDevice const* loop : loops)
            loop->OpenOnce();
        if (std::system("command -v udevadm >/dev/null 2>&1") == 0)
            ::Qorva::Test::Run("udevadm settle --timeout=60");
        for (LoopDevice const* loop : loops) {
            std::string last;
            bool const quiet = Eventually(
                [&] {
                    std::string const now = loop->StatLine();
                    bool const still = now == last && loop->InFlight() == 0;
                    last = now;
                    return still;
                },
                std::chrono::seconds(60), std::chrono::milliseconds(100));
            if (!quiet)
                throw std::runtime_error(loop->Name() + " was still being read after a minute: " + last);
        }
    }
};

TEST_F(LoopDevicePollTest, DirectWritesAreCountedExactlyFromADisksOwnCounters)
{
    LoopDevice loop(root, "own");
    Settle({&loop});
    LinuxDiskHost& host = Host("");
    LinuxSysStatsDisk& disk = AddDisk(host, loop.Name(), loop.StatPath());
    Poll(host);
    loop.Write4K(100);
    std::map<std::string, DiskRatesSeen> second = Poll(host);
    ASSERT_EQ(second.count(loop.Name()), 1u);
    EXPECT_DOUBLE_EQ(second[loop.Name()].writeIOPS * 10, 100.0);
    EXPECT_DOUBLE_EQ(second[loop.Name()].writeBlocksPS * 10, 800.0);
    EXPECT_EQ(disk.mode, LinuxSysStatsDisk::ModeOwnCounters);
}

TEST_F(LoopDevicePollTest, AnIdleDiskWhosePathsMoveSwitchesToTheirSum)
{
    LoopDevice top(root, "top");
    LoopDevice first(root, "first");
    LoopDevice second(root, "second");
    Settle({&top, &first, &second});
    // A reader outside this test may look at the loops meanwhile (on a machine with LVM, every
    // vgdisplay or pvscan reads every block device): an interval in which a loop moved by more
    // than this test's own reads is measured again, with a fresh disk whose mode is undecided.
    for (int attempt = 0; attempt < 5; ++attempt) {
        state.Trace().Clear();
        std::vector<uint64_t> const before = {top.Reads(), first.Reads(), second.Reads()};
        LinuxDiskHost& host = Host("");
        LinuxSysStatsDisk& disk = AddDisk(host, top.Name(), top.StatPath());
        std::vector<std::unique_ptr<SysBlockDevice>> devices;
        for (LoopDevice const* loop : {&top, &first, &second})
            devices.push_back(
                std::make_unique<SysBlockDevice>(NeverNull<LinuxSysStats>(&host.Back()), String(loop->Name())));
        devices[0]->paths.Add(devices[1].get());
        devices[0]->paths.Add(devices[2].get());
        disk.AddPaths(NeverNull<SysBlockDevice>(devices[0].get()), 0);
        ASSERT_EQ(disk.pathDisks.Count(), 2);

        Poll(host);
        first.Read4K(100);
        second.Read4K(100);
        std::map<std::string, DiskRatesSeen> polled = Poll(host);
        std::vector<uint64_t> const moved = {top.Reads() - before[0], first.Reads() - before[1],
                                             second.Reads() - before[2]};
        if (moved != std::vector<uint64_t>{0, 100, 100})
            continue;
        EXPECT_EQ(disk.mode, LinuxSysStatsDisk::ModeAggregate);
        ASSERT_EQ(polled.count(top.Name()), 1u);
        EXPECT_DOUBLE_EQ(polled[top.Name()].readIOPS * 10, 200.0);
        EXPECT_EQ(LogLines("over to aggregate of child devices due to OS counter bug.").size(), 1u);
        return;
    }
    FAIL() << "every interval saw reads of the loops from outside the test";
}

} // namespace
} // namespace Qorva::Test
