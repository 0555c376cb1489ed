// A Strelvo array of 1,500 volumes packaged by the real program under low open-file limits and
// on few processors: the package holds every performance file whole, as the outside reader sees
// it, or the run ends with status 1 and names the limit; the packaging's per-cent figures only
// rise, in small steps.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileFormats/Zelvan/PackageTestSupport.h"
#include "Support/ArrayPeer.h"
#include "Support/CollectorProgram.h"
#include "Support/TestKeys.h"

namespace Qorva::Test {
namespace {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The figures "ddd.d% " printed after the text, in order.
std::vector<double> Figures(std::string const& screen, std::string const& after)
{
    std::vector<double> figures;
    size_t at = screen.find(after);
    if (at == std::string::npos)
        return figures;
    for (at = screen.find("% ", at); at != std::string::npos; at = screen.find("% ", at + 2)) {
        size_t start = at;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(screen[start - 1])) || screen[start - 1] == '.'))
            --start;
        if (start < at)
            figures.push_back(std::stod(screen.substr(start, at - start)));
    }
    return figures;
}

TEST(StrelvoPackageLimitsTest, ManyVolumesUnderLowOpenFileLimitsArePackagedWholeOrFailNamingTheLimit)
{
    int const volumes = 1500;
    std::string const host = HostName();
    // One array for every run: what it answers does not change.
    ArrayPeer strelvo("strelvo_array.py", R"({"counts": {"volumes": )" + std::to_string(volumes) + "}}");
    for (unsigned long limit : {64ul, 96ul, 128ul, 256ul}) {
        for (int processors : {1, 2, 4}) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit) + ", " + std::to_string(processors) + " processors");
            CollectorProgram run;
            run.openFileLimit = limit;
            run.processors = processors;
            run.StartSpecialMode({"--strelvo"}, "", true);
            run.LogInToArray(strelvo.Address());
            run.Expect("Would you like to upload the data now to Brenvale", std::chrono::seconds(300));
            run.Type("no\n");
            int const status = run.Status(std::chrono::seconds(300));
            std::string const screen = run.Screen();
            std::string const package = run.Directory().File(host + ".zelvan");
            EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
            struct stat info;
            if (status != 0) {
                EXPECT_EQ(status, 1) << run.TraceTail();
                EXPECT_NE(screen.find("open-file limit (ulimit -n) is " + std::to_string(limit)), std::string::npos)
                    << screen;
                EXPECT_NE(::stat(package.c_str(), &info), 0);
                continue;
            }
            ASSERT_NE(screen.find("\nZELVAN package file created: " + host + ".zelvan\n"), std::string::npos) << screen;
            PackageSummary summary = ReadPackage(package, TestKeys::Get().Bits(2048).privatePath);
            EXPECT_EQ(summary["manifest.assetType"], "STRELVO");
            int perfFiles = 0;
            int whole = 0;
            int entries = 0;
            for (; summary.count("entries." + std::to_string(entries) + ".fileName") != 0; ++entries) {
                std::string const at = "entries." + std::to_string(entries) + ".";
                perfFiles += summary[at + "fileType"] == "STRELVO_PERF";
                whole += summary[at + "integrityOk"] == "true" && summary[at + "length"] != "0";
            }
            // Every volume, the cluster, the initiator group, the target and the xenv.
            EXPECT_EQ(perfFiles, volumes + 4);
            EXPECT_EQ(whole, entries);
            EXPECT_EQ(summary["contiguous"], "true");

            std::vector<double> const figures = Figures(screen, "Creating ZELVAN package file");
            ASSERT_FALSE(figures.empty()) << screen;
            for (size_t i = 1; i < figures.size(); ++i) {
                EXPECT_GE(figures[i], figures[i - 1]) << i;
                EXPECT_LE(figures[i] - figures[i - 1], 10.0) << i << testing::PrintToString(figures);
            }
            EXPECT_EQ(figures.back(), 100.0);
        }
    }
    EXPECT_TRUE(strelvo.Problems().empty());
}

} // namespace
} // namespace Qorva::Test
