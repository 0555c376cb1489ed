// StartFileJobs: the jobs a user's start files leave running in the login shell's process, which
// the session's shell then takes over under the same process id, so that they are its children
// as much as the session's loops are. None of them is the collector's to end. Their environment
// is emptied: they are no stub host's processes (MarkedProcesses).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Support/ProcessTable.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class StartFileJobs
{
public:
    struct Job
    {
        char const* name;
        // Outlives the user's own logout: a plain job of the login shell's group takes the
        // hang-up that logout sends.
        bool outlivesLogout;
    };
    static constexpr Job Jobs[] = {
        {"nohup", true},
        {"in a session of its own (setsid)", true},
        {"deaf to the hang-up", true},
        {"a plain job of the login shell's group", false},
    };

    // `folder`: one the host sees at its own path (a stub host's kept folder), for the start file.
    explicit StartFileJobs(std::string const& folder) : _profile(folder + "/start-file-jobs")
    {
        std::string const base = "7" + std::to_string(getpid() % 100000);
        for (size_t i = 0; i < std::size(Jobs); ++i)
            _numbers.push_back(base + std::to_string(i));
        // Nothing of theirs holds the login's terminal: its end is never held by them.
        std::string const quiet = " </dev/null >/dev/null 2>&1 &\n";
        _jobs = "nohup env -i sleep " + _numbers[0] + quiet + "setsid env -i sleep " + _numbers[1] + quiet +
                "env -i sh -c 'trap \"\" HUP; exec sleep " + _numbers[2] + "'" + quiet + "env -i sleep " + _numbers[3] +
                quiet;
    }
    ~StartFileJobs()
    {
        End();
        unlink(_profile.c_str());
    }
    StartFileJobs(StartFileJobs const&) = delete;
    StartFileJobs& operator=(StartFileJobs const&) = delete;

    // The login's remote words: a sh that runs the start file, then becomes the login shell
    // (`shell`'s words) in the same process, as a login shell that read its start files is.
    std::vector<std::string> Login(std::vector<std::string> const& shell) const
    {
        std::string exec = "exec";
        for (std::string const& word : shell)
            exec += " " + ShellWord(word);
        WriteWholeFile(_profile, "#!/bin/sh\n" + _jobs + exec + "\n", 0755);
        return {_profile};
    }

    // The names of the jobs no longer running; with `outliving`, only those that outlive a logout.
    std::vector<std::string> Gone(bool outliving = false) const
    {
        std::vector<std::string> gone;
        for (size_t i = 0; i < std::size(Jobs); ++i)
            if ((!outliving || Jobs[i].outlivesLogout) && ProcessesWhoseCommandHolds(Command(_numbers[i])).empty())
                gone.push_back(Jobs[i].name);
        return gone;
    }

    // Ends them, before the next login starts its own.
    void End()
    {
        for (std::string const& number : _numbers)
            for (pid_t pid : ProcessesWhoseCommandHolds(Command(number)))
                kill(pid, SIGKILL);
    }

private:
    // The command line as /proc gives it: words ended by NUL bytes.
    static std::string Command(std::string const& number) { return std::string("sleep") + '\0' + number + '\0'; }

    std::string _profile;
    std::string _jobs;
    std::vector<std::string> _numbers;
};

} // namespace Qorva::Test
