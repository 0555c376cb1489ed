// build/bench/calid_scan DB ID
// The Tarvo target's search for an array identifier in a configuration database, then, in the
// same run, `grep -c -a -F ID DB` on the same file, the same work done by a standard tool.
// Prints "name value" lines: found (1 or 0), search_s, mb_per_s, peak_rss_kib (this process
// only), grep_s and speed (grep_s / search_s: higher is faster, the time ratio beside it). The
// file is read once before timing so that neither side pays for a cold cache. Exit status 0 when the search ran.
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

// Seconds the command took, or -1 when it could not be started.
double TimeGrep(char const* path, char const* id)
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
    waitpid(child, &status, 0);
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
    double grep = TimeGrep(argv[1], argv[2]);

    std::printf("found %d\n", found ? 1 : 0);
    std::printf("search_s %.3f\n", search);
    std::printf("mb_per_s %.1f\n", static_cast<double>(info.st_size) / 1048576.0 / (search > 0 ? search : 1e-9));
    std::printf("peak_rss_kib %ld\n", PeakRssKiB());
    std::printf("grep_s %.3f\n", grep);
    PrintSpeedAgainst("speed", search, grep, "grep -c -a -F");
    return 0;
}
