#include "Support/PeerProcess.h"

#include "Support/Subprocess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QORVA_TEST_SUPPORT_DIR
#define QORVA_TEST_SUPPORT_DIR ""
#endif

namespace Qorva::Test {

namespace {

using Clock = std::chrono::steady_clock;

bool FileExists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, std::chrono::milliseconds startTimeout)
    : _argv(argv), _directory(std::make_unique<TemporaryDirectory>("peer"))
{
    _errorPath = _directory->File("stderr.log");
    int errorFd = open(_errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorFd < 0)
        throw std::runtime_error("PeerProcess: cannot create " + _errorPath + ": " + std::strerror(errno));
    int outputPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        close(errorFd);
        throw std::runtime_error(std::string("PeerProcess: pipe2: ") + std::strerror(errno));
    }
    try {
        _pid = SpawnProcess(argv, -1, outputPipe[1], errorFd);
    } catch (...) {
        close(errorFd);
        close(outputPipe[0]);
        close(outputPipe[1]);
        throw;
    }
    close(errorFd);
    close(outputPipe[1]);
    _stdout = outputPipe[0];

    std::string line;
    std::string failure;
    auto deadline = Clock::now() + startTimeout;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failure = "printed no port within " + std::to_string(startTimeout.count()) + " ms";
            break;
        }
        pollfd fd{_stdout, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left));
        if (ready <= 0)
            continue;
        char buffer[256];
        ssize_t n = read(_stdout, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = "closed its output before printing a port";
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    if (failure.empty()) {
        std::string first = line.substr(0, line.find('\n'));
        char* end = nullptr;
        long port = std::strtol(first.c_str(), &end, 10);
        if (end != first.c_str() && (*end == '\0' || *end == '\r') && port > 0 && port < 65536)
            _port = static_cast<int>(port);
        else
            failure = "printed '" + first + "' instead of a port";
    }
    if (!failure.empty()) {
        // The child may still be writing its traceback; give it a moment to finish.
        int status = 0;
        bool exited = WaitForExit(_pid, std::chrono::milliseconds(300), &status);
        std::string message = "PeerProcess: '" + JoinCommandLine(argv) + "' " + failure;
        if (exited)
            message += " (it exited: " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        message += "; its standard error:\n" + ErrorOutput();
        if (exited)
            _pid = -1;
        Release();
        throw std::runtime_error(message);
    }
}

PeerProcess::~PeerProcess()
{
    Release();
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : _argv(std::move(other._argv)), _directory(std::move(other._directory)),
      _errorPath(std::move(other._errorPath)), _stdout(other._stdout), _pid(other._pid), _port(other._port)
{
    other._stdout = -1;
    other._pid = -1;
    other._port = 0;
}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept
{
    if (this != &other) {
        Release();
        _argv = std::move(other._argv);
        _directory = std::move(other._directory);
        _errorPath = std::move(other._errorPath);
        _stdout = other._stdout;
        _pid = other._pid;
        _port = other._port;
        other._stdout = -1;
        other._pid = -1;
        other._port = 0;
    }
    return *this;
}

PeerProcess PeerProcess::Python(std::string_view script, const std::vector<std::string>& args,
                                std::chrono::milliseconds startTimeout)
{
    // -u: unbuffered, so the port line reaches us at once even on a pipe;
    // -B: no __pycache__ written into the source tree.
    std::vector<std::string> argv = {PythonInterpreter(), "-u", "-B", SupportServerScript(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return PeerProcess(argv, startTimeout);
}

std::string PeerProcess::ErrorOutput() const
{
    if (_errorPath.empty())
        return {};
    try {
        return ReadWholeFile(_errorPath);
    } catch (const std::exception&) {
        return {};
    }
}

bool PeerProcess::IsRunning()
{
    if (_pid <= 0)
        return false;
    int status = 0;
    if (WaitForExit(_pid, std::chrono::milliseconds(0), &status)) {
        _pid = -1;
        return false;
    }
    return true;
}

void PeerProcess::Stop()
{
    if (_pid > 0) {
        StopProcess(_pid, SIGTERM, std::chrono::seconds(5));
        _pid = -1;
    }
    if (_stdout >= 0) {
        close(_stdout);
        _stdout = -1;
    }
}

void PeerProcess::Release() noexcept
{
    Stop();
    _directory.reset();
}

std::string PythonInterpreter()
{
    if (access("/usr/bin/python3", X_OK) == 0)
        return "/usr/bin/python3";
    return FindProgram("python3");
}

bool PortAccepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string SupportServerScript(std::string_view name)
{
    std::vector<std::string> candidates;
    if (const char* source = std::getenv("QORVA_TEST_SOURCE"); source != nullptr && *source != '\0')
        candidates.push_back(std::string(source) + "/Support/servers/" + std::string(name));
    if (*QORVA_TEST_SUPPORT_DIR != '\0')
        candidates.push_back(std::string(QORVA_TEST_SUPPORT_DIR) + "/servers/" + std::string(name));
    for (const auto& path : candidates)
        if (FileExists(path))
            return path;
    std::string tried;
    for (const auto& path : candidates)
        tried += " " + path;
    throw std::runtime_error("test peer script '" + std::string(name) + "' not found; tried:" + tried);
}

std::vector<std::string> WaitForLines(const std::string& path, size_t count, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    std::string text;
    for (;;) {
        text.clear();
        if (FileExists(path)) {
            try {
                text = ReadWholeFile(path);
            } catch (const std::exception&) {
            }
        }
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        if (lines.size() >= count)
            return lines;
        if (Clock::now() >= deadline)
            throw std::runtime_error("'" + path + "' did not reach " + std::to_string(count) + " lines within " +
                                     std::to_string(timeout.count()) + " ms; it holds:\n" + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : _text(text) {}

    std::optional<std::string> Find(std::string_view key)
    {
        SkipBlanks();
        Expect('{');
        SkipBlanks();
        if (Peek() == '}')
            return std::nullopt;
        for (;;) {
            SkipBlanks();
            std::string name = ReadString();
            SkipBlanks();
            Expect(':');
            SkipBlanks();
            if (name == key)
                return Peek() == '"' ? ReadString() : std::string(RawValue());
            RawValue();
            SkipBlanks();
            char next = Next();
            if (next == '}')
                return std::nullopt;
            if (next != ',')
                Fail("',' or '}' expected");
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JsonField: " + what + " at offset " + std::to_string(_pos) + " of: " +
                                 std::string(_text));
    }
    char Peek() const { return _pos < _text.size() ? _text[_pos] : '\0'; }
    char Next()
    {
        if (_pos >= _text.size())
            Fail("unexpected end");
        return _text[_pos++];
    }
    void Expect(char c)
    {
        if (Next() != c)
            Fail(std::string("'") + c + "' expected");
    }
    void SkipBlanks()
    {
        while (_pos < _text.size() && (_text[_pos] == ' ' || _text[_pos] == '\t' || _text[_pos] == '\r' || _text[_pos] == '\n'))
            ++_pos;
    }
    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    unsigned ReadHex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = Next();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return value;
    }
    std::string ReadString()
    {
        Expect('"');
        std::string out;
        for (;;) {
            char c = Next();
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = Next();
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = ReadHex4();
                if (code >= 0xD800 && code < 0xDC00 && Peek() == '\\') {
                    Expect('\\');
                    Expect('u');
                    unsigned low = ReadHex4();
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
    std::string_view RawValue()
    {
        size_t start = _pos;
        char c = Peek();
        if (c == '"') {
            ReadString();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            do {
                char d = Peek();
                if (d == '"') {
                    ReadString();
                    continue;
                }
                Next();
                if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']')
                    --depth;
            } while (depth > 0);
        } else {
            while (_pos < _text.size() && _text[_pos] != ',' && _text[_pos] != '}' && _text[_pos] != ']' &&
                   _text[_pos] != ' ' && _text[_pos] != '\n' && _text[_pos] != '\r' && _text[_pos] != '\t')
                ++_pos;
            if (_pos == start)
                Fail("value expected");
        }
        return _text.substr(start, _pos - start);
    }

    std::string_view _text;
    size_t _pos = 0;
};

}  // namespace

std::string JsonField(std::string_view object, std::string_view key)
{
    std::optional<std::string> value = JsonScanner(object).Find(key);
    if (!value)
        throw std::runtime_error("JsonField: no key '" + std::string(key) + "' in: " + std::string(object));
    return *value;
}

bool JsonHasField(std::string_view object, std::string_view key)
{
    return JsonScanner(object).Find(key).has_value();
}

}  // namespace Qorva::Test
