/*
 * Checks the recommended temporary storage size against hand-written arithmetic for three mixes of
 * duration, disks and machines.
 */
#include <gtest/gtest.h>

#include "Core/IO/File.h"
#include "Core/Time/TimeSpan.h"

using namespace Qorva;

TEST(TempStorageTest, RecommendedSpaceGrowsWithHoursAndObjects)
{
    // The first case is 11 objects for 24 hours: 7,920 entries or about 1.89 MB, so about 12.08 MB
    // in total.
    struct Case
    {
        TimeSpan duration;
        int disks, machines;
        double megabytes;
    } cases[] = {
        // 30 polls an hour, 250 bytes an entry, a tenth more, 10 MB on top.
        {TimeSpan(1, 0), 10, 1, (10 + 1) * 24 * 30 * 250.0 / 1048576 * 1.1 + 10},
        {TimeSpan(0, 0, 30, 0), 100, 4, 104 * 0.5 * 30 * 250.0 / 1048576 * 1.1 + 10},
        {TimeSpan(0, 0), 500, 20, 10},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(File::GetRecommendedTempStorageMB(c.duration, c.disks, c.machines), c.megabytes, 1e-9)
            << c.disks << " disks";
}
