// NetNamespace: the test program's own network namespace and raw frames on its interfaces.
#include "Support/NetNamespace.h"

#include "Support/Subprocess.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Qorva::Test {

std::string EnterOwnNetworkNamespace()
{
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) + " (run as root)";
    return std::string();
}

// Runs twice in effect: the outer run replaces itself with unshare, which starts the program
// again, and the environment variable tells that inner run to set up /tmp and go on.
std::string RunInOwnNamespaces()
{
    static char const inside[] = "QORVA_TEST_OWN_NAMESPACES";
    if (std::getenv(inside) != nullptr) {
        // The variable alone proves nothing, as it may be inherited; being process 1 shows that
        // the PID namespace is really new.
        if (getpid() != 1)
            return "not the first process of its PID namespace";
        // What the program and its servers leave in /tmp goes with the namespace, and no clean-up
        // of its own mistakes another program's files there for those of a run that died.
        if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            return std::string("mount tmpfs /tmp: ") + std::strerror(errno);
        return std::string();
    }
    // The arguments are separated by NULs here, which lets a static initializer get them without
    // main's argv; empty arguments survive as empty words.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(commandLine, word, '\0');)
        words.push_back(word);
    // Matches the start of a word, so the form with "=1" counts as well.
    for (std::string const& word : words)
        if (word.rfind("--gtest_list_tests", 0) == 0)
            return std::string();
    char self[4096] = {};
    ssize_t const length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::string("readlink /proc/self/exe: ") + std::strerror(errno);
    // --mount-proc also brings a new mount namespace, which keeps the later tmpfs mount off the
    // machine's own /tmp. readlink adds no NUL, hence the explicit length.
    std::vector<std::string> launcher = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc",
                                         "--net", "--uts", std::string(self, static_cast<size_t>(length))};
    // Leaves out the old argv[0], since the resolved path of the program already stands in its
    // place.
    launcher.insert(launcher.end(), words.size() > 1 ? words.begin() + 1 : words.end(), words.end());
    // These pointers lead into the launcher's strings, so the launcher must not change between
    // here and execv.
    std::vector<char*> argv;
    for (std::string& word : launcher)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    setenv(inside, "1", 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails, because on success the process image is replaced.
    return std::string("exec /usr/bin/unshare: ") + std::strerror(errno);
}

void RunShell(std::string const& commandLine)
{
    // This is the wait status, not the exit code: a command that exits with 1 is reported as 256.
    int const status = std::system(commandLine.c_str());
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + commandLine);
}

IfbInterfaces::~IfbInterfaces()
{
    for (std::string const& name : _names)
        (void)std::system(("ip link del " + ShellWord(name)).c_str());
}

void IfbInterfaces::Add(std::string const& name)
{
    RunShell("ip link add " + ShellWord(name) + " type ifb");
    // Recorded only after ip succeeded, so the destructor does not delete an interface this object
    // failed to make.
    _names.push_back(name);
}

void SendRawFrames(std::string const& interfaceName, int count, size_t bytes)
{
    if (bytes < ETH_HLEN)
        throw std::runtime_error("a frame holds at least its Ethernet header");
    // SOCK_RAW means the caller supplies the Ethernet header. Protocol 0 keeps the socket from
    // receiving any frames.
    int const fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("packet socket: ") + std::strerror(errno));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    address.sll_halen = ETH_ALEN;
    // A locally administered unicast address nobody has, and the local experimental type: no
    // stack on the other end answers.
    std::vector<unsigned char> frame(bytes, 'x');
    unsigned char const header[ETH_HLEN] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x88, 0xb5};
    std::memcpy(frame.data(), header, ETH_HLEN);
    std::memcpy(address.sll_addr, header, ETH_ALEN);
    std::string failure;
    // Errors from here on are kept as text and thrown after the close, so the descriptor is not
    // leaked and close cannot overwrite errno first.
    if (address.sll_ifindex == 0)
        failure = "no interface " + interfaceName;
    for (int i = 0; failure.empty() && i < count; ++i) {
        ssize_t const sent = sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address),
                                    sizeof address);
        if (sent != static_cast<ssize_t>(frame.size()))
            failure = std::string("sendto: ") + std::strerror(errno);
    }
    close(fd);
    if (!failure.empty())
        throw std::runtime_error(failure);
}

} // namespace Qorva::Test
