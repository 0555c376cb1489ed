/*
 * Checks the functions that read what virsh prints: the guest list, memory amounts, a guest's
 * facts, its disk targets and the size of a disk. Each is called on its own with fixed lines, so
 * the tests need no hypervisor. Missing or unreadable input is expected to come back as an empty
 * value, a zero or a flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/VirshListing.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

TEST(VirshListing, GuestListEndsAtAnErrorLine)
{
    // Blank lines are skipped. The first line holding "error", in either case and at any place, or
    // a missing-command message ends the list: uuids before it are kept and "u2" after it is
    // dropped. The flag tells a failed call from a host without guests, since both can give an
    // empty list.
    struct Case
    {
        const char* what;
        Lines lines;
        Lines uuids;
        bool endedOnError;
    } const cases[] = {
        {"two guests", {"6695eb01-f6a4-8304-79aa-97f2502e193f", "", "b1c2d3e4-0000-4000-8000-000000000001"},
         {"6695eb01-f6a4-8304-79aa-97f2502e193f", "b1c2d3e4-0000-4000-8000-000000000001"}, false},
        {"no daemon",
         {"error: failed to connect to the hypervisor", "error: Failed to connect socket"}, {}, true},
        {"error after a guest", {"u1", "virsh dominfo error", "u2"}, {"u1"}, true},
        {"tool missing", {"sudo: virsh: command not found"}, {}, true},
        {"capitalised", {"u1", "Error: x"}, {"u1"}, true},
        {"nothing", {}, {}, false},
    };
    for (auto const& c : cases) {
        VirshGuestList const list = ParseVirshGuestList(c.lines);
        EXPECT_EQ(list.uuids, c.uuids) << c.what;
        EXPECT_EQ(list.endedOnError, c.endedOnError) << c.what;
    }
}

TEST(VirshListing, MemoryUnitsIgnoreCase)
{
    // KB, MB and GB count in steps of 1024 like KiB, MiB and GiB, so 2097152 kb is 2147483648
    // bytes. Without a known unit there is no value at all, even for a bare number.
    struct Case
    {
        const char* line;
        bool read;
        uint64_t bytes;
    } const cases[] = {
        {"2097152 KiB", true, 2147483648ULL},
        {"2048 MiB", true, 2147483648ULL},
        {"2 GiB", true, 2147483648ULL},
        {"2097152 kb", true, 2147483648ULL},
        {"2048 mb", true, 2147483648ULL},
        {"2 gb", true, 2147483648ULL},
        {"2048   MIB", true, 2147483648ULL},
        {"512 pages", false, 0},
        {"2048", false, 0},
        {"", false, 0},
        // The unit decides; a missing number is 0 of it.
        {"KiB", true, 0},
    };
    for (auto const& c : cases) {
        std::optional<uint64_t> const bytes = ParseVirshMemory(c.line);
        EXPECT_EQ(bytes.has_value(), c.read) << c.line;
        if (bytes && c.read) {
            EXPECT_EQ(*bytes, c.bytes) << c.line;
        }
    }
}

TEST(VirshListing, DomInfoByPosition)
{
    // The lines carry no keys, so their order gives the meaning: name, state, virtual CPUs,
    // memory, memory used. An amount without a known unit leaves its field at 0 and is kept,
    // trimmed, in badMemoryLines.
    VirshDomInfo const info = ParseVirshDomInfo({"  web server 01 ", " running", " 4", " 4194304 KiB", " 8 pages"});
    EXPECT_EQ(info.name, "web server 01");
    EXPECT_TRUE(info.running);
    EXPECT_EQ(info.vcpus, 4);
    EXPECT_EQ(info.memory, 4294967296ULL);
    EXPECT_EQ(info.memoryUsed, 0u);
    EXPECT_EQ(info.badMemoryLines, Lines{"8 pages"});

    // Lines missing at the end leave their fields at zero.
    VirshDomInfo const stopped = ParseVirshDomInfo({" db", " shut off"});
    EXPECT_EQ(stopped.name, "db");
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.vcpus, 0);

    EXPECT_EQ(ParseVirshDomInfo({}).name, "");
    VirshDomInfo const garbage = ParseVirshDomInfo({std::string(5000, 'n'), "x", "many", "1 KiB"});
    EXPECT_EQ(garbage.name.size(), 5000u);
    EXPECT_EQ(garbage.vcpus, 0);
    EXPECT_EQ(garbage.memory, 1024u);
}

TEST(VirshListing, OnlyVirtioTargetsAndTheirSizes)
{
    // Targets that begin with vd are kept as printed; the heading, the rule below it and other
    // disk types drop out.
    EXPECT_EQ(SelectVirtioTargets({"Target", "----------", "vda", "hda", "sda", "vdb;touch q", ""}),
              (Lines{"vda", "vdb;touch q"}));

    // The first line is the capacity and the second the allocation, both in bytes: 10737418240 /
    // 1048576 is 10240 MB. Fewer than two lines give no value, while two unreadable ones still
    // give a size of 0.
    struct Case
    {
        Lines lines;
        bool read;
        uint64_t sizeMB;
        uint64_t usedMB;
    } const cases[] = {
        {{" 10737418240", " 2147483648"}, true, 10240, 2048},
        // Allocation above capacity counts the capacity.
        {{" 1048576", " 9437184", " 9437184"}, true, 1, 1},
        {{" 10737418240"}, false, 0, 0},
        {{"error: failed to get domain", "x"}, true, 0, 0},
    };
    for (auto const& c : cases) {
        std::optional<GuestDiskSize> const size = ParseVirshBlockInfo(c.lines);
        EXPECT_EQ(size.has_value(), c.read);
        if (size && c.read) {
            EXPECT_EQ(size->sizeMB, c.sizeMB);
            EXPECT_EQ(size->usedMB, c.usedMB);
        }
    }
}

} // namespace
} // namespace Qorva
