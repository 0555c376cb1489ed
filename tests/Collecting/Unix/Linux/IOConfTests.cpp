// The sysstat device table read through the host: this machine's real table at the path the
// back-end reads, hand-written lines for the odd cases, and a file that appears after a failure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Collecting/Unix/Linux/IOConf.h"
#include "LinuxDiskTesting.h"

namespace Qorva::Test {
namespace {

// Checks how IOConf tells a whole disk from a partition by its major and minor numbers, using the
// sysstat table of a host. Each test writes a table into a recorded host's folder, opens a
// LinuxDiskHost on it and asks through Whole. The table is loaded at the first question and kept
// for the later ones, while a failed load leaves it uninitialized, so that the next question tries
// again. The trace lines are checked too, as they show how often the file was read and how each
// line was taken.
class IOConfTest : public LinuxDiskTest
{
protected:
    bool Whole(IOConf& table, LinuxDiskHost& host, unsigned major, unsigned minor)
    {
        return table.IsWholeDisk(NeverNull<UnixTarget>(&host), major, minor);
    }
};

TEST_F(IOConfTest, TheRealTableAnswersByMajorAndNeverThrows)
{
    std::ifstream installed("/etc/sysstat/sysstat.ioconf");
    ASSERT_TRUE(installed) << "sysstat is not installed (scripts/install-deps adds it)";
    std::stringstream text;
    text << installed.rdbuf();
    // The package installs the file under /etc/sysstat, but the back-end looks in /etc/sysconfig,
    // so the real text is put at the path IOConf reads.
    RecordedHostFolder(root.Path()).Host("db1").File(IOConf::Path, text.str());
    LinuxDiskHost& host = Host(root.Path());
    IOConf table;
    struct Case
    {
        unsigned major, minor;
        bool whole;
    };
    // Major 8 has 16 minors per disk: 8:16 starts the second disk and is whole, while 8:17 is its
    // first partition.
    for (Case const& c : std::vector<Case>{{8, 0, true},
                                           {8, 16, true},
                                           {65, 0, true},
                                           {7, 3, true},
                                           {8, 17, false},
                                           {254, 0, false},
                                           {259, 0, false}})
        EXPECT_EQ(Whole(table, host, c.major, c.minor), c.whole) << c.major << ":" << c.minor;
    EXPECT_EQ(LogLines("Looking for the /etc/sysconfig/sysstat.ioconf file...").size(), 1u); // read once
    EXPECT_FALSE(LogLines("[INFO ] Is a real entry.").empty());
}

TEST_F(IOConfTest, HandWrittenLinesCountAsTheirKindAndChainsEnd)
{
    // The eighth field is the number of minors per disk, and a minor that is a multiple of it is a
    // whole disk. Major 3 has 64, so 3:64 is whole and 3:1 is not. Major 22 points to 3 and
    // borrows its 64, so 22:128 is whole. Majors 90 and 91 point to each other, which must end in
    // a plain no. With a count of 0, minor 0 alone is whole.
    RecordedHostFolder(root.Path())
        .Host("db1")
        .File(IOConf::Path, "# comment\n"
                            "3:hd:*:0:a:2:*:64:IDE\n"
                            "\n"
                            "22:3:1:ide1\n"
                            "90:91:0\n"
                            "91:90:0\n"
                            "100:0:0\n"
                            "101:sd:*:0:a:2:*:0:zero-count\n"
                            "102:" +
                                std::string(64, 'x') + ":*:0:a:2:*:16:long\n");
    LinuxDiskHost& host = Host(root.Path());
    IOConf table;
    struct Case
    {
        unsigned major, minor;
        bool whole;
    };
    for (Case const& c : std::vector<Case>{{3, 0, true},
                                           {3, 64, true},
                                           {3, 1, false},
                                           {22, 128, true}, // by 3's count
                                           {90, 0, false}, // circular
                                           {100, 0, false}, // leads to a major not listed
                                           {101, 0, true},
                                           {101, 1, false},
                                           {102, 0, false}, // malformed, not kept
                                           {300, 0, false}})
        EXPECT_EQ(Whole(table, host, c.major, c.minor), c.whole) << c.major << ":" << c.minor;
    EXPECT_EQ(LogLines("[INFO ] Malformed field record.").size(), 2u); // the empty line and the long field
    EXPECT_EQ(LogLines("[INFO ] Is an indirect reference to major device 3").size(), 1u);
    EXPECT_FALSE(LogLines("[INFO ] sysstat.ioconf devices has a circular reference.").empty());
}

TEST_F(IOConfTest, AMissingFileIsTriedAgainAtTheNextQuestion)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    LinuxDiskHost& host = Host(root.Path());
    IOConf table;
    // Without a file the answer is no, and the table stays unloaded.
    EXPECT_FALSE(Whole(table, host, 8, 0));
    EXPECT_FALSE(table.IsInitialized());
    EXPECT_EQ(LogLines("[ERROR] Failed to open /etc/sysconfig/sysstat.ioconf.").size(), 1u);
    // The file appears while host and table stay the same objects, so a table that remembered its
    // failure would still say no here.
    folder.File(IOConf::Path, "8:sd:*:0:a:16:*:16:SCSI\n");
    EXPECT_TRUE(Whole(table, host, 8, 16));
    EXPECT_TRUE(table.IsInitialized());
}

} // namespace
} // namespace Qorva::Test
