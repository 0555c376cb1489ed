/*
 * Sums the space of the mounted file systems that lie on one disk's partitions. FillDiskFromDf
 * runs df on the host, collects its output and judges the run before it resets the disk's figures.
 * Each row that parses as a file system then goes through IsPartitionOfDevice, and the rows that
 * match are added to the disk's totals.
 */
#include "Collecting/Unix/Linux/DfCapacity.h"

#include <memory>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Collecting/Unix/Linux/Parse/DfListing.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    // Empty text is not a number; this is what turns down a suffix of "p" with nothing after it.
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsDigit(c))
            return false;
    return true;
}

} // namespace

bool IsPartitionOfDevice(std::string_view fileSystem, std::string_view devicePath)
{
    if (fileSystem.empty() || devicePath.empty() || fileSystem.find("/dev/") == std::string_view::npos ||
        !IsDigit(fileSystem.back()))
        return false;
    size_t const at = fileSystem.find(devicePath);
    if (at == std::string_view::npos)
        return false;
    std::string_view const suffix = fileSystem.substr(at + devicePath.size());
    // Nothing after the path means the device itself is mounted. Only names ending in a digit get
    // here, such as /dev/dm-1; a bare /dev/sda was already refused by the last-digit test.
    if (suffix.empty())
        return true;
    if (!IsDigit(devicePath.back()))
        return AllDigits(suffix);
    // For /dev/nvme0n1, the row /dev/nvme0n1p2 leaves "p2" and matches, while /dev/nvme0n12 leaves
    // "2" and is refused as another device.
    return suffix.front() == 'p' && AllDigits(suffix.substr(1));
}

void FillDiskFromDf(UnixTarget& target, UnixDisk& disk)
{
    Device& device = disk.device;
    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
    char const* const arguments[] = {"df", "-lPaT", nullptr};
    if (command->Run("df", arguments) != 0)
        return;
    std::vector<std::string> lines;
    String line;
    while (command->GetNextLine(line))
        lines.push_back(string_span(line).std_str());
    // A failed df is no disk without file systems: the figures the disk had stay.
    if (NoteToolFailure(target, "df", command->LastOutcome()))
        return;
    // Set before the loop, which divides by it: a row with sizeBlocks 2000 adds 2000 / 2 * 1024 /
    // 512 = 2000 blocks. The totals restart at 0 so that repeated polls do not pile up.
    device._blockSize = 512;
    device._blocks = 0;
    device._blocksUsed = 0;
    device._blocksFree = 0;
    // The disk's name must come without "/dev/", which is put in front here.
    std::string const devicePath = "/dev/" + string_span(disk.name).std_str();
    for (std::string const& text : lines) {
        String const shown(text);
        XTrace::Info("df scanline: {0,s}", FormatArgs(shown));
        DfRow row;
        if (ParseDfLine(string_span(text), row) != DfLineKind::FileSystem ||
            !IsPartitionOfDevice(row.fileSystem, devicePath))
            continue;
        XTrace::Info("{0,s} has a filesystem mounted on its partition {1,s}.",
                     FormatArgs(disk.name, String(row.fileSystem)));
        // The parser doubled the 1-KiB counts into 512-byte blocks.
        device._blocks += row.sizeBlocks / 2 * 1024 / device._blockSize;
        // This takes 1-KiB units, so the doubled count is halved again: usedBlocks 600 is passed
        // on as 300.
        disk.IncrementUsed1KBlocks(row.usedBlocks / 2);
    }
}

} // namespace Qorva
