// HostTmp: a folder of the test's own that a stubbed host's processes see as their /tmp, so
// that the temp files and loops a back-end starts there never touch the machine's /tmp. The
// host runs in a mount namespace of its own (needs root), through a wrapper script that works
// alike on a pseudo-terminal and as an ssh login's command.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Gate.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class HostTmp
{
public:
    // `kept`: folders that the host must still see at their own paths (a stubs' state folder, a
    // folder of stub programs); those outside /tmp need nothing. Any path will do, blanks and
    // quotes included: the wrapper takes the paths as arguments, never as script text.
    // `sizeKb`: above 0, the host's /tmp is a file system of its own of that size (a tmpfs made in
    // the host's namespace alone, so that a test can fill it without touching anything else);
    // the test then reaches it through Inside. `inodes`: above 0, that file system holds at most
    // that many files (folders included), so that a test can use up its inodes with empty files.
    explicit HostTmp(std::vector<std::string> const& kept = {}, size_t sizeKb = 0, size_t inodes = 0)
    {
        if (mkdir(Folder().c_str(), 01777) != 0 || chmod(Folder().c_str(), 01777) != 0)
            throw std::runtime_error("cannot make " + Folder());
        // Inside the namespace: the small file system over the new /tmp when asked for, each kept
        // folder bound onto its place in the new /tmp, then the new /tmp over the machine's. The
        // arguments: the new /tmp, the size (0: none) with its inode limit, the kept folders, "--",
        // then the host's program.
        std::string arguments =
            ShellWord(Folder()) + " " +
            (sizeKb == 0 ? std::string("0")
                         : std::to_string(sizeKb) + "k" + (inodes > 0 ? ",nr_inodes=" + std::to_string(inodes) : ""));
        for (std::string const& folder : kept)
            if (folder.rfind("/tmp/", 0) == 0)
                arguments += " " + ShellWord(folder);
        std::string const inner =
            "set -e; root=$1; size=$2; shift 2; if [ \"$size\" != 0 ]; then /bin/mount -t tmpfs -o "
            "size=${size},mode=1777 ostiv-test-tmp \"$root\"; fi; while [ \"$1\" != -- ]; do "
            "place=$root${1#/tmp}; mkdir -p \"$place\"; /bin/mount --bind \"$1\" \"$place\"; shift; done; shift; "
            "/bin/mount --rbind \"$root\" /tmp; exec \"$@\"";
        WriteWholeFile(Wrapper(),
                       "#!/bin/sh\nexec /usr/bin/unshare --mount --propagation private /bin/sh -c '" + inner + "' sh " +
                           arguments + " -- \"$@\"\n",
                       0755);
    }

    // A host's loop may outlive the test's end by up to a sampling period once its login is gone,
    // and write a file while the folder is removed: it is removed again until it is gone, after
    // which no writer can bring a file back.
    ~HostTmp()
    {
        std::error_code ignored;
        Eventually(
            [&] {
                std::filesystem::remove_all(_root.Path(), ignored);
                return !std::filesystem::exists(_root.Path(), ignored);
            },
            std::chrono::seconds(30));
    }

    // What the host sees as /tmp.
    std::string Folder() const { return _root.File("tmp"); }
    // The command to run the host's program with: the wrapper, then the program's own words.
    std::vector<std::string> Wrap(std::vector<std::string> command) const
    {
        command.insert(command.begin(), Wrapper());
        return command;
    }
    // Where a path the host names under /tmp is on this machine.
    std::string Local(std::string const& hostPath) const
    {
        return hostPath.rfind("/tmp/", 0) == 0 ? Folder() + hostPath.substr(4) : hostPath;
    }

    // Where a path the host names under /tmp is for a test whose /tmp is a file system of its own:
    // seen through `member`, a process of the host's.
    static std::string Inside(pid_t member, std::string const& hostPath)
    {
        return "/proc/" + std::to_string(member) + "/root" + hostPath;
    }

    // How a test leaves a host's /tmp of its own without room: every block taken by one file, or
    // every inode by empty files. Through `member`, a process of the host's. The files are
    // "filler*"; Unfill removes them.
    enum class NoRoom
    {
        NoBlock,
        NoInode,
    };
    static void Fill(pid_t member, NoRoom how)
    {
        if (how == NoRoom::NoBlock) {
            std::ofstream fill(Inside(member, "/tmp/filler"), std::ios::binary);
            std::string const block(4096, 'x');
            while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
            }
            return;
        }
        for (int n = 0; n < 1000000; ++n)
            if (!std::ofstream(Inside(member, "/tmp/filler." + std::to_string(n))))
                return;
    }
    static void Unfill(pid_t member)
    {
        for (auto const& entry : std::filesystem::directory_iterator(Inside(member, "/tmp")))
            if (entry.path().filename().string().rfind("filler", 0) == 0)
                std::filesystem::remove(entry.path());
    }

    // The names of the collector's files ("ostiv.*") in the host's /tmp.
    std::vector<std::string> CollectorFiles() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(Folder()))
            if (entry.path().filename().string().rfind("ostiv.", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }

    // The same without the logins' own outcome files ("ostiv.err.*"), which are the login
    // shells', not their loops'.
    std::vector<std::string> LoopFiles() const
    {
        std::vector<std::string> names = CollectorFiles();
        std::erase_if(names, [](std::string const& name) { return name.rfind("ostiv.err.", 0) == 0; });
        return names;
    }

private:
    std::string Wrapper() const { return _root.File("with-host-tmp"); }

    TemporaryDirectory _root{"host-tmp"};
};

} // namespace Qorva::Test
