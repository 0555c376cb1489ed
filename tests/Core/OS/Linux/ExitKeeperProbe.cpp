// build/tests/ExitKeeperProbe: a program with nothing but a keeper, for a test that runs it under
// command lines and environments of its own. It starts its keeper as the program does, lists the
// file named by the first line of standard input, writes the keeper's id as a line on standard
// output and waits until standard input ends (or it is killed).
#include <string>
#include <unistd.h>

#include "Core/OS/Linux/ExitKeeper.h"

using namespace Qorva;

int main()
{
    if (!ExitKeeper::Start())
        return 2;
    std::string path;
    char next = 0;
    while (::read(0, &next, 1) == 1 && next != '\n')
        path.push_back(next);
    ExitKeeper::ListFile(path);
    std::string const keeper = std::to_string(ExitKeeper::Pid()) + "\n";
    if (::write(1, keeper.data(), keeper.size()) != static_cast<ssize_t>(keeper.size()))
        return 3;
    while (::read(0, &next, 1) > 0) {}
    ExitKeeper::UnlistFile(path);
    return 0;
}
