// The end of the loops' jobs in each POSIX shell a session may run in, with job control (an
// interactive shell on a terminal, as a login is).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "Collecting/Unix/SamplerResultsFile.h"
#include "Support/Gate.h"
#include "Support/PtyProcess.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

// A job that outlives its TERM - a Korn shell's background subshell signalled before it took the
// signal over from the interactive shell - is ended all the same, and the shell answers its next
// command: the end of the loops never holds the login shell.
TEST(LoopEnd, AJobDeafToTermIsKilledAndTheShellAnswersAgain)
{
    std::vector<std::vector<std::string>> const shells = {
        {"bash", "--norc", "--noprofile", "-i"}, {"dash", "-i"}, {"ksh93", "-i"}, {"mksh", "-i"}};
    for (std::vector<std::string> const& shell : shells) {
        SCOPED_TRACE(shell.front());
        PtyProcess host(shell, PtyProcess::Options{{"PS1=$ ", "ENV=", "TERM=dumb"}, 500, 50, {}});
        // TERM is ignored in the job, and stays so across its exec.
        host.Write("stty -echo; sh -c \"trap '' TERM; exec sleep 3217\" & printf 'job %s end\\n' $!\n");
        std::string const started = host.ReadUntil("end\r\n", 30s);
        std::smatch found;
        ASSERT_TRUE(std::regex_search(started, found, std::regex("job ([0-9]+) end"))) << started;
        pid_t const job = static_cast<pid_t>(std::stol(found[1].str()));
        // The job is the sleep, deaf to TERM, once the exec is done.
        ASSERT_TRUE(Eventually([&] {
            std::ifstream comm("/proc/" + std::to_string(job) + "/comm");
            std::string name;
            return std::getline(comm, name) && name == "sleep";
        }, 30s));

        host.Write(EndJobsScript(std::to_string(job), "") + "; echo 'al''l over'\n");
        EXPECT_NO_THROW(host.ReadUntil("all over", 60s));
        errno = 0;
        bool const gone = kill(job, 0) == -1 && errno == ESRCH;
        EXPECT_TRUE(gone) << "the job was left, or not reaped";
        if (!gone)
            kill(job, SIGKILL);
        host.Write("exit\n");
        host.WaitForExit(30s);
    }
}

} // namespace
} // namespace Qorva::Test
