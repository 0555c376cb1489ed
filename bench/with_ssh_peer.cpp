// with_ssh_peer BENCH ARGUMENT...
//   Runs BENCH with its arguments and, last, the ssh command line that logs in (with a key made
//   for the run, as this user) to a real sshd started on 127.0.0.1 for the length of the run.
//   Exits with the bench's status (128 + the signal that ended it); the server is stopped
//   whichever way the bench ended, and when this launcher is stopped (SIGTERM, SIGINT) the bench
//   is stopped first. A server that cannot start is said with its reason, status 1.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Support/SshServer.h"
#include "Support/Subprocess.h"

using namespace Qorva;

namespace {

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_stopped = 0;

void PassOn(int signal)
{
    g_stopped = signal;
    if (g_child > 0)
        ::kill(g_child, signal);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: with_ssh_peer BENCH ARGUMENT...\n";
        return 2;
    }
    // A stop, or the end of whoever started the launcher, is passed on to the bench; the server
    // is then stopped as the launcher returns.
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    ::sigaction(SIGTERM, &passOn, nullptr);
    ::sigaction(SIGINT, &passOn, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    try {
        Test::SshServer server;
        std::vector<std::string> words(argv + 1, argv + argc);
        words.push_back(server.SshCommandText());
        if (g_stopped != 0)
            return 128 + g_stopped;
        pid_t const child = Test::SpawnProcess(words, 0, 1, 2);
        g_child = child;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        g_child = 0;
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return WEXITSTATUS(status);
    } catch (std::exception const& error) {
        std::cerr << "with_ssh_peer: " << error.what() << "\n";
        return 1;
    }
}
