// build/bench/calid_scan DB ID
// The Tarvo target's search for an array identifier in a configuration database, then, in the
// same run, `grep -c -a -F ID DB` on the same file, the same work done by a standard tool.
// Prints "name value" lines: found (1 or 0), search_s, mb_per_s, peak_rss_kib (this process
// only), grep_s and speed (grep_s / search_s: higher is faster, the time ratio beside it). The
// file is read once before timing so that neither side pays for a cold cache. Exit status 1 when grep does not run or the
// search and grep disagree on whether the file holds the identifier.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "Collecting/Tarvo/ValidateBrondiDb.h"
#include "Core/Strings/String.h"

extern char** environ;

using namespace Qorva;
using namespace Qorva::Bench;

namespace {

bool ReadOnce(char const* path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<char> piece(1 << 20);
    while (read(fd, piece.data(), piece.size()) > 0) {
    }
    close(fd);
    return true;
}

// The seconds of `grep -c -a -F ID PATH`, -1 when it cannot run; `found`: whether grep found ID.
double TimeGrep(char const* path, std::string const& id, bool& found)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"grep", "-c", "-a", "-F", id, path};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Clock::time_point start = Clock::now();
    pid_t child = 0;
    int rc = posix_spawnp(&child, "grep", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    found = WEXITSTATUS(status) == 0;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: calid_scan DB ID\n");
        return 2;
    }
    struct stat info;
    if (stat(argv[1], &info) != 0 || !ReadOnce(argv[1])) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    Clock::time_point start = Clock::now();
    bool found = ValidateBrondiDb(String(argv[1])).DoesFileContainCalId(String(argv[2]));
    double search = Seconds(start);
    // The same work: the search looks for the identifier without its leading zeros.
    std::string const id = argv[2];
    bool grepFound = false;
    double grep = TimeGrep(argv[1], id.substr(std::min(id.find_first_not_of('0'), id.size())), grepFound);

    std::printf("found %d\n", found ? 1 : 0);
    std::printf("search_s %.3f\n", search);
    std::printf("mb_per_s %.1f\n", static_cast<double>(info.st_size) / 1048576.0 / (search > 0 ? search : 1e-9));
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("grep_s %.3f\n", grep);
    PrintSpeedAgainst("speed", search, grep, "grep -c -a -F");
    if (grep < 0) {
        std::fprintf(stderr, "calid_scan: grep did not run\n");
        return 1;
    }
    if (found != grepFound) {
        std::fprintf(stderr, "calid_scan: the search %s the identifier, grep %s\n", found ? "found" : "did not find",
                     grepFound ? "found it" : "did not");
        return 1;
    }
    return 0;
}
