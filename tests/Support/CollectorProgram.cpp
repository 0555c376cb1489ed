/*
 * Runs the collector on a terminal of its own and plays its user: it waits for text, types
 * answers, sends signals and reads the trace file left in the working directory. All terminal
 * output gathers in _shown, and _seen marks the end of the last match, so each wait looks only at
 * what came after the one before it. A meta file named by the arguments has to be written before
 * the start, and one of the start methods has to run before anything that reads, types or signals.
 */
#include "Support/CollectorProgram.h"

#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestKeys.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace Qorva::Test {

CollectorProgram::CollectorProgram() : _directory("program") {}

CollectorProgram::~CollectorProgram() = default;

std::string CollectorProgram::ProgramPath()
{
#ifdef QORVA_PROGRAM
    return QORVA_PROGRAM;
#else
    // Consulted only in a suite built without the macro, which otherwise fixes the path at compile
    // time.
    const char* build = std::getenv("QORVA_BUILD_DIR");
    if (build == nullptr)
        throw std::runtime_error("QORVA_BUILD_DIR is not set and the suite names no program");
    return std::string(build) + "/brenvale";
#endif
}

MetaTagDocument CollectorProgram::ValidTag()
{
    MetaTagDocument tag = MetaTagDocument::Valid();
    tag.webSeriviceUrl = "https://127.0.0.1:9/collector";
    tag.appUrl = "https://app.brenvale.test/collectors";
    return tag;
}

void CollectorProgram::WriteMetaFile(MetaTagDocument const& document)
{
    WriteWholeFile(_directory.File("meta.xml"), document.Xml());
}

void CollectorProgram::Start(std::vector<std::string> const& arguments, std::vector<std::string> const& environment)
{
    std::vector<std::string> const argv = Launcher(arguments);
    PtyProcess::Options options;
    options.workingDirectory = _directory.Path();
    options.environment = environment;
    options.openFileLimit = openFileLimit;
    options.processors = processors;
    bool namesLanguage = false;
    // A LANG entry from the caller wins; the default is added only without one. Other locale
    // variables do not count, so LC_ALL=C alone still gets the default beside it.
    for (std::string const& entry : environment)
        namesLanguage = namesLanguage || entry.starts_with("LANG=");
    if (!namesLanguage)
        options.environment.push_back("LANG=en_US.UTF-8");
    _process = std::make_unique<PtyProcess>(argv, options);
}

void CollectorProgram::StartSpecialMode(std::vector<std::string> const& arguments, std::string const& uploadUrl,
                                        bool key)
{
    MetaTagDocument tag = ValidTag();
    tag.collectorId = "collector-7";
    tag.uploaderWebSeriviceUrl = uploadUrl;
    // The tag carries the whole PEM text in Base64, not the bare key bytes.
    if (key)
        tag.qorva2Key = Base64Encode(TestKeys::Get().Bits(2048).publicPem);
    WriteMetaFile(tag);
    // The relative path works because Start makes the directory WriteMetaFile writes to the
    // program's working directory.
    std::vector<std::string> all{"--metafile=meta.xml", "-a"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // OpenSSL reads its root certificates from the file this variable names, so servers holding
    // certificates of the test CA pass verification.
    Start(all, {"SSL_CERT_FILE=" + TestCertificates::Shared().Ca().certificatePath});
}

void CollectorProgram::LogInToArray(std::string const& address, std::string const& password)
{
    Expect("Address:");
    Type(address + "\n");
    Expect("Username:");
    Type("admin\n");
    Expect("Password:");
    // The prompt can show before the program has switched echo off. A password typed in that gap
    // would be echoed into the output later waits search, so this polls for up to 500 times 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && EchoIsOn(); ++i)
        ::usleep(10000);
    if (EchoIsOn())
        throw std::runtime_error("the terminal still echoes at the password prompt");
    Type(password + "\n");
}

bool CollectorProgram::EchoIsOn()
{
    termios settings{};
    // A failed query counts as echo being on, so the caller keeps waiting and does not type the
    // password.
    return ::tcgetattr(_process->MasterFd(), &settings) != 0 || (settings.c_lflag & ECHO) != 0;
}

void CollectorProgram::StartWithMetaFile(std::vector<std::string> arguments,
                                         std::vector<std::string> const& environment)
{
    WriteMetaFile(ValidTag());
    arguments.insert(arguments.begin(), "--metafile=meta.xml");
    Start(arguments, environment);
}

std::vector<std::string> CollectorProgram::Launcher(std::vector<std::string> const& arguments) const
{
    std::vector<std::string> argv;
    // An empty tmpfs over /sys/block hides the machine's block devices from the program. The mount
    // namespace is the program's own, and private propagation keeps the mount from reaching the
    // host. The last "sh" becomes $0, so "$@" starts at the program path, and exec replaces the
    // shell, so the process id that gets the signals is the program's.
    if (!localDisks)
        argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                "/bin/mount -t tmpfs none /sys/block && exec \"$@\"", "sh"};
    argv.push_back(ProgramPath());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> CollectorProgram::CommandInDirectory(std::string const& arguments) const
{
    // The path is quoted but the arguments go in as shell text, so the caller quotes what needs it
    // and may use redirections. With exec the program takes the shell's place and its process id.
    std::string const program = "exec " + ShellWord(ProgramPath()) + " " + arguments;
    if (localDisks)
        return {"/bin/sh", "-c", "cd " + ShellWord(_directory.Path()) + " && " + program};
    return {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            "cd " + ShellWord(_directory.Path()) + " && /bin/mount -t tmpfs none /sys/block && " + program};
}

std::string CollectorProgram::Expect(std::string const& text)
{
    return Expect(text, Patience);
}

namespace {

// The terminal shows each line end as "\r\n".
std::string AsShown(std::string const& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown.push_back('\r');
        shown.push_back(c);
    }
    return shown;
}

} // namespace

std::string CollectorProgram::Expect(std::string const& text, std::chrono::milliseconds patience)
{
    std::string const needle = AsShown(text);
    size_t found = _shown.find(needle, _seen);
    if (found == std::string::npos) {
        try {
            // The unmatched tail goes along because the needle may have begun in it: "Pass" may be
            // here already and "word:" still to come. _shown grows only after the call returns, so
            // the view into it stays valid during the read.
            _shown += _process->ReadUntil(needle, patience, std::string_view(_shown).substr(_seen));
        } catch (std::runtime_error const& error) {
            throw std::runtime_error(std::string(error.what()) + "\n(before that the terminal showed:\n" +
                                     _shown.substr(0, _seen) + ")\n" + TraceTail());
        }
        found = _shown.find(needle, _seen);
    }
    _seen = found + needle.size();
    // Everything shown since the start up to the end of the match, not just the new part.
    return _shown.substr(0, _seen);
}

bool CollectorProgram::ExpectUnlessEnded(std::string const& text, std::chrono::milliseconds patience)
{
    std::string const needle = AsShown(text);
    auto const end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        size_t found = _shown.find(needle, _seen);
        // The exit is checked before the last read, not after it: once the program has ended
        // nothing more can be written, so the search after the drain is final. On false _seen
        // stays put, and a later wait can still match what is left.
        if (found == std::string::npos && Ended()) {
            // What it showed last may have come after the previous read.
            Drain();
            found = _shown.find(needle, _seen);
            if (found == std::string::npos)
                return false;
        }
        if (found != std::string::npos) {
            _seen = found + needle.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("'" + text + "' did not arrive; the terminal showed:\n" + _shown + "\n" + TraceTail());
        // Short reads let the loop notice the program's end and the deadline soon. The search
        // comes before the deadline check, so text from the last read still counts.
        _shown += _process->ReadFor(std::chrono::milliseconds(50));
    }
}

bool CollectorProgram::Ended()
{
    // A wait of zero only polls.
    return _process->WaitForExit(std::chrono::milliseconds(0)).has_value();
}

std::string CollectorProgram::ExpectMenu(std::chrono::milliseconds patience)
{
    // Searched for directly, without AsShown, so the line end is spelled as the terminal shows it.
    std::string const menu = " (8)  Quit.\r\n";
    std::string const pause = "Press any key to continue.";
    auto const end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        size_t const atMenu = _shown.find(menu, _seen);
        size_t const atPause = _shown.find(pause, _seen);
        // Only a pause that comes before the menu is answered. With a pause at 120 and a menu at
        // 400, the space is typed first and the next pass finds the menu without reading again; a
        // pause behind the menu is left for a later call. The deadline covers the whole wait and
        // does not restart at a pause.
        if (atPause != std::string::npos && (atMenu == std::string::npos || atPause < atMenu)) {
            _seen = atPause + pause.size();
            Type(" ");
            continue;
        }
        if (atMenu != std::string::npos) {
            _seen = atMenu + menu.size();
            return _shown.substr(0, _seen);
        }
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("no menu; the terminal showed:\n" + _shown + "\n" + TraceTail());
        _shown += _process->ReadFor(std::chrono::milliseconds(50));
    }
}

void CollectorProgram::Type(std::string const& text)
{
    _process->Write(text);
}

bool CollectorProgram::WaitForKeyRead(std::chrono::milliseconds patience)
{
    auto const deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        termios settings{};
        // Leaving canonical mode is the sign of a single-key read: input then arrives without
        // waiting for a line end.
        if (::tcgetattr(_process->MasterFd(), &settings) == 0 && (settings.c_lflag & ICANON) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CollectorProgram::TypeEndOfInputAtAKey(std::chrono::milliseconds patience)
{
    if (!WaitForKeyRead(patience))
        throw std::runtime_error("the program read no single key; the terminal showed:\n" + Screen());
    // Outside canonical mode the terminal passes this byte on as a plain character. Sent earlier,
    // it would be taken as the end-of-file key and the program would not receive the byte, hence
    // the wait above.
    Type("\x04");
}

void CollectorProgram::Answer(std::string const& answer)
{
    Expect(YesNo);
    Type(answer + "\n");
}

void CollectorProgram::Signal(int signal)
{
    ::kill(_process->Pid(), signal);
}

bool CollectorProgram::SignalAWorker(int signal)
{
    pid_t const pid = _process->Pid();
    std::error_code error;
    // The error_code forms keep a program that ends during the walk from raising an exception; the
    // loop just stops.
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
         !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
        // Entries are named by thread id, and the main thread's id equals the process id, so it is
        // left out below. tgkill reaches exactly the chosen thread, while kill would let the
        // kernel pick one.
        pid_t const thread = static_cast<pid_t>(std::atoi(task->path().filename().c_str()));
        // A thread that ended meanwhile is passed over.
        if (thread > 0 && thread != pid && ::syscall(SYS_tgkill, pid, thread, signal) == 0)
            return true;
    }
    return false;
}

void CollectorProgram::Drain()
{
    _shown += _process->ReadFor(std::chrono::milliseconds(200));
}

int CollectorProgram::Status(std::chrono::milliseconds patience)
{
    std::optional<int> status = _process->WaitForExit(patience);
    if (!status) {
        // Read once more so that the message includes the latest output.
        Drain();
        throw std::runtime_error("the collector did not end; the terminal showed:\n" + _shown);
    }
    Drain();
    if (WIFEXITED(*status))
        return WEXITSTATUS(*status);
    // Death by a signal maps below every exit code: signal 9 gives -10. The result is therefore
    // never -1.
    return -1 - WTERMSIG(*status);
}

std::string CollectorProgram::Screen()
{
    std::string text;
    for (size_t i = 0; i < _shown.size(); ++i) {
        // Only a carriage return right before a newline is dropped; a lone one stays in the text.
        if (_shown[i] == '\r' && i + 1 < _shown.size() && _shown[i + 1] == '\n')
            continue;
        text.push_back(_shown[i]);
    }
    return text;
}

std::string CollectorProgram::Trace() const
{
    return ReadWholeFile(_directory.File("Brenvale_TroubleshootingTrace.txt"));
}

std::string CollectorProgram::TraceTail() const
{
    // The last lines of the trace tell where a run that stopped answering stood.
    constexpr size_t Lines = 40;
    std::string text;
    try {
        text = Trace();
    } catch (std::runtime_error const&) {
        return "(no trace yet)";
    }
    size_t at = text.size();
    // One pass more than Lines, because the first finds the newline that ends the last line. The
    // following 40 step back over one line each, and the text after the newline reached is shown.
    // With fewer lines the search runs out and the whole text is used.
    for (size_t line = 0; line <= Lines && at != std::string::npos && at > 0; ++line)
        at = text.rfind('\n', at - 1);
    return "(the trace ended with:\n" + (at == std::string::npos ? text : text.substr(at + 1)) + ")";
}

std::vector<std::string> CollectorProgram::TraceTexts() const
{
    std::vector<std::string> lines;
    std::string text = Trace();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // A last line without its line end is still kept; start then passes the size and the loop
        // ends. A trace that ends in "\r\n" adds no empty line.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // "2026-01-01T00:00:00Z " before the level label.
        lines.push_back(line.size() > 21 && line[20] == ' ' ? line.substr(21) : line);
        start = end + 2;
    }
    return lines;
}

bool CollectorProgram::TraceHas(std::string const& text) const
{
    return Trace().find(text) != std::string::npos;
}

bool CollectorProgram::WaitForTrace(std::string const& text, int count) const
{
    auto end = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        try {
            std::string const trace = Trace();
            int found = 0;
            // Matches do not overlap: "aa" is found twice in "aaaa". The count covers the whole
            // trace, not just what came after the call, so waiting for a second occurrence takes a
            // count of 2.
            for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + text.size()))
                ++found;
            if (found >= count)
                return true;
        } catch (std::runtime_error const&) {
            // Not made yet.
        }
        // Checked after a reading, so the trace is looked at once at least; running out of time
        // gives false, not an exception.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace Qorva::Test
