/*
 * Plays a Unix target from a folder of recorded command answers and files, or from this machine
 * when no folder is given. The file, directory and command objects it hands out share one
 * RecordedHostState, which logs and counts their accesses, refuses them once the connection counts
 * as lost, and finds the answers. Answers come from layers: the folder itself and its poll-N
 * subfolders, searched newest first. Fetch raises the poll number before it polls, which brings
 * the next layer into force. Shared state is guarded by one non-recursive mutex, so public methods
 * of the state that call each other must not hold it.
 */
#include "Support/RecordedHost.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "Core/Json/Json.h"
#include "Core/OS/Linux/LocalDirectory.h"
#include "Core/OS/Linux/LocalFile.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/Strings/StaticString.h"
#include "Support/TestStrings.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva::Test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty text, not an error.
std::string ReadText(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadPathList(fs::path const& path)
{
    std::vector<std::string> paths;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            paths.push_back(line);
    return paths;
}

// Whether `path` is `listed` or lies below it.
bool Covers(std::string const& listed, std::string const& path)
{
    // "/proc/1" covers "/proc/1/stat" but not "/proc/12", because a slash must follow the listed
    // part. `listed` must not be empty; ResolveLocked passes it through Normal, which ensures
    // that.
    return path == listed || (path.size() > listed.size() && path.compare(0, listed.size(), listed) == 0 &&
                              (listed.back() == '/' || path[listed.size()] == '/'));
}

// Gives one spelling per path, so that paths compare as texts and can be appended to "root":
// "etc/" becomes "/etc", and an empty path becomes "/".
std::string Normal(std::string path)
{
    if (path.empty() || path[0] != '/')
        path.insert(0, "/");
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::unique_ptr<Json> ParseJson(fs::path const& path)
{
    std::unique_ptr<Json> root(Json::Parse(String(ReadText(path))).Release());
    // Callers walk _children by name, which only an object has.
    if (root->_type != Json::TypeObject)
        throw std::runtime_error("RecordedHost: " + path.string() + " is not a JSON object");
    return root;
}

// A missing field and one of another type both give an empty text.
std::string StringField(Json const& object, char const* name)
{
    Json const* field = object._children.GetItem(StaticString(name));
    return field != nullptr && field->_type == Json::TypeString ? Text(field->_stringValue) : std::string();
}

struct Answer
{
    // False stands for a recorded null: the command cannot be started, and the shell methods
    // return -1.
    bool runs = true;
    std::vector<std::string> lines;
};

// `calls` holds at least one answer, as ReadRecording ensures; Next relies on it for its modulo
// and its last index.
struct Recording
{
    std::vector<Answer> calls;
    size_t used = 0;
    // After the last answer: the first again, rather than the last repeating.
    bool cycle = false;

    Answer const& Next()
    {
        // With answers A, B and C the fourth call has `used` at 3: cycling gives 3 % 3 = 0, so A
        // again, otherwise min(3, 2) = 2 repeats C.
        Answer const& answer = cycle ? calls[used % calls.size()] : calls[std::min(used, calls.size() - 1)];
        ++used;
        return answer;
    }
};

Answer ReadAnswer(Json const& value, std::string const& where)
{
    Answer answer;
    // Null and an empty list differ: the first does not run, the second runs and prints nothing.
    if (value._type == Json::TypeNull) {
        answer.runs = false;
        return answer;
    }
    if (value._type != Json::TypeArray)
        throw std::runtime_error("RecordedHost: " + where + ": an answer is a list of lines or null");
    for (int i = 0; i < value._items.Count(); ++i) {
        if (value._items[i]->_type != Json::TypeString)
            throw std::runtime_error("RecordedHost: " + where + ": output lines are texts");
        answer.lines.push_back(Text(value._items[i]->_stringValue));
    }
    return answer;
}

Recording ReadRecording(Json const& value, std::string const& where)
{
    Recording recording;
    // An object gives a series, as in {"calls": [["a"], null], "cycle": true}; a list or null is
    // short for a single answer that repeats.
    if (value._type == Json::TypeObject) {
        Json const* calls = value._children.GetItem(StaticString("calls"));
        if (calls == nullptr || calls->_type != Json::TypeArray || calls->_items.Count() == 0)
            throw std::runtime_error("RecordedHost: " + where + ": \"calls\" needs a list of answers");
        for (int i = 0; i < calls->_items.Count(); ++i)
            recording.calls.push_back(ReadAnswer(*calls->_items[i], where));
        Json const* cycle = value._children.GetItem(StaticString("cycle"));
        if (cycle != nullptr && cycle->_type != Json::TypeBool)
            throw std::runtime_error("RecordedHost: " + where + ": \"cycle\" is true or false");
        recording.cycle = cycle != nullptr && cycle->_boolValue;
    } else {
        recording.calls.push_back(ReadAnswer(value, where));
    }
    return recording;
}

// One layer's commands.json.
struct CommandTable
{
    std::map<std::string, Recording> exact;
    std::vector<std::pair<std::regex, Recording>> patterns;

    // An exact text wins over the patterns, and the first pattern that fits wins over later ones.
    // The pointer leads into the table because Next advances the count kept there. A pattern must
    // match the whole text, and "." does not match a line break, so one for a script of several
    // lines has to allow for them.
    Recording* Find(std::string const& text)
    {
        auto found = exact.find(text);
        if (found != exact.end())
            return &found->second;
        for (auto& [pattern, recording] : patterns)
            if (std::regex_match(text, pattern))
                return &recording;
        return nullptr;
    }
};

CommandTable ReadCommandTable(fs::path const& path)
{
    std::unique_ptr<Json> root = ParseJson(path);
    CommandTable table;
    for (int i = 0; i < root->_children.Count(); ++i) {
        Json const& entry = *root->_children[i];
        std::string const key = Text(entry._name);
        std::string const where = path.string() + " \"" + key + "\"";
        // The prefix marks a pattern and is cut off before compiling: "re:for p in .*" becomes
        // "for p in .*".
        if (key.rfind("re:", 0) == 0) {
            try {
                table.patterns.emplace_back(std::regex(key.substr(3)), ReadRecording(entry, where));
            } catch (std::regex_error const& error) {
                // Names the file and key, which the regex error alone does not tell.
                throw std::runtime_error("RecordedHost: " + where + ": " + error.what());
            }
        } else {
            // emplace keeps the entry already there, so of two equal keys the first counts.
            table.exact.emplace(key, ReadRecording(entry, where));
        }
    }
    return table;
}

// A file read again when it changes, so a test may write a layer while the host runs.
template <class T> struct Reloaded
{
    std::optional<T> value;
    struct timespec modified = {};
    off_t size = -1;
    bool present = false;

    // False when the file is absent.
    template <class Read> bool Refresh(fs::path const& path, Read read)
    {
        struct stat info = {};
        if (stat(path.c_str(), &info) != 0) {
            present = false;
            // Dropping the value takes a deleted file out of force, where an old list would still
            // hide paths.
            value.reset();
            return false;
        }
        // Size and time are both compared, so a rewrite within the clock's resolution is still
        // noticed when the length differs.
        if (!present || info.st_size != size || info.st_mtim.tv_sec != modified.tv_sec ||
            info.st_mtim.tv_nsec != modified.tv_nsec) {
            // A new table starts its recordings at their first answer. The stamp is stored only
            // after the read returned, so a file that fails to parse is tried again next time.
            value = read(path);
            present = true;
            size = info.st_size;
            modified = info.st_mtim;
        }
        return true;
    }
};

// Poll 0 is the recording folder itself. Layers refreshes `gone` and `unreadable`, while
// `commands` is refreshed by Load and Command.
struct Layer
{
    int poll = 0;
    fs::path folder;
    bool hasRoot = false;
    Reloaded<CommandTable> commands;
    Reloaded<std::vector<std::string>> gone;
    Reloaded<std::vector<std::string>> unreadable;
};

// Where a path of the host stands.
struct Resolved
{
    // A path listed as unreadable exists but is not readable, and its `local` stays empty.
    bool exists = false;
    bool readable = false;
    // The file or directory on this machine that holds it.
    std::string local;
};

std::string CommandNotFound(std::string const& text)
{
    size_t const start = text.find_first_not_of(" \t\n");
    std::string word = start == std::string::npos ? std::string() : text.substr(start);
    word = word.substr(0, word.find_first_of(" \t\n;|&"));
    return "bash: line 1: " + word + ": command not found";
}

bool ContainsIgnoringCase(std::vector<std::string> const& lines, std::string const& expected)
{
    // Takes unsigned char because tolower is undefined for the negative values a plain char may
    // hold.
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // The lines are joined with line breaks, so an expected text may span several of them.
    std::string all;
    for (std::string const& line : lines)
        all += line + "\n";
    return lower(all).find(lower(expected)) != std::string::npos;
}

} // namespace

// Everything the target and the shell objects it hands out share; the objects may outlive
// neither, but hold it shared so a late destructor is harmless.
class RecordedHostState
{
public:
    explicit RecordedHostState(std::string folder) : _folder(std::move(folder)) {}

    bool Live() const { return _folder.empty(); }
    std::string const& Folder() const { return _folder; }

    std::string LiveShell() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _liveShell;
    }
    void SetLiveShell(std::string const& shell)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _liveShell = shell;
    }

    // Logs the access; false when the connection is lost (then logged as such).
    bool Access(char const* kind, std::string const& text, bool unrecorded = false)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        ++_accesses;
        // With _loseAt at 3 the first two accesses pass and the third is already refused.
        if (_loseAt > 0 && _accesses >= _loseAt)
            _lost = true;
        if (_keepLog) {
            std::string shown;
            // Line breaks are shown as \n, so each log entry stays one line even for a long
            // script.
            for (char c : text)
                shown += c == '\n' ? std::string("\\n") : std::string(1, c);
            _log.push_back(std::string(kind) + (_lost ? " (lost)" : unrecorded ? " (unrecorded)" : "") + ": " + shown);
        }
        return !_lost;
    }

    // A file or directory that exists and can be read; logs the access.
    bool Readable(std::string const& path)
    {
        // Access and Resolve each take the mutex themselves, so it must not be held here.
        if (!Access("readable", path))
            return false;
        Resolved const where = Resolve(path);
        return where.exists && where.readable;
    }

    // A command: the recorded answer (null: run it live). Logs the access.
    std::optional<Answer> Command(char const* kind, std::string const& text)
    {
        // A unique_lock, because it has to be released before Access locks the same mutex.
        std::unique_lock<std::mutex> guard(_mutex);
        std::vector<Layer*> layers = Layers();
        bool recorded = false;
        for (Layer* layer : layers) {
            // A layer without a commands.json is passed over. Once frozen, the table read earlier
            // is used as it is.
            if (_frozen ? !layer->commands.value
                        : !layer->commands.Refresh(layer->folder / "commands.json", ReadCommandTable))
                continue;
            recorded = true;
            if (Recording* recording = layer->commands.value->Find(text)) {
                // Copied under the lock, as a reload could replace the table once it is released.
                // The answer is used up even when Access then refuses the command.
                Answer answer = recording->Next();
                guard.unlock();
                if (!Access(kind, text))
                    return Answer{false, {}};
                return answer;
            }
        }
        guard.unlock();
        // No layer has a commands.json, so nullopt tells the caller to run the command on this
        // machine.
        if (!recorded)
            return Access(kind, text) ? std::nullopt : std::optional<Answer>(Answer{false, {}});
        if (!Access(kind, text, true))
            return Answer{false, {}};
        // Once some layer records commands, an unknown one never runs here; it answers as a shell
        // without that program would, and the log marks it as unrecorded.
        return Answer{true, {CommandNotFound(text)}};
    }

    // A path of the host; live mode and a recording without root/ give the path itself.
    Resolved Resolve(std::string const& hostPath)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        std::string const path = Normal(hostPath);
        std::vector<Layer*> layers = Layers();
        // Without a root/ in force, the host's files are those of this machine.
        if (std::none_of(layers.begin(), layers.end(), [](Layer* layer) { return layer->hasRoot; }))
            return {access(path.c_str(), F_OK) == 0, access(path.c_str(), R_OK) == 0, path};
        return ResolveLocked(layers, path);
    }

    // The names in a directory of the host, in byte order (empty when not listed by the recording).
    std::optional<std::vector<std::string>> List(std::string const& hostPath)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        std::string const path = Normal(hostPath);
        std::vector<Layer*> layers = Layers();
        // nullopt sends the caller to the real directory; an empty list would mean a recorded
        // directory without entries.
        if (std::none_of(layers.begin(), layers.end(), [](Layer* layer) { return layer->hasRoot; }))
            return std::nullopt;
        // The set merges names found in several layers and puts them in byte order.
        std::set<std::string> candidates;
        for (Layer* layer : layers) {
            // Given to the iterator so that a directory missing from one layer yields no entries
            // instead of throwing.
            std::error_code error;
            if (layer->hasRoot)
                for (auto const& entry : fs::directory_iterator(layer->folder / ("root" + path), error))
                    candidates.insert(entry.path().filename().string());
            if (layer->unreadable.value)
                for (std::string const& listed : *layer->unreadable.value) {
                    // Unreadable paths need no file under root/, so their names are added from the
                    // list: "/etc/shadow" splits at 4 into "/etc" and "shadow", and "/x" has the
                    // parent "/".
                    std::string const normal = Normal(listed);
                    size_t const slash = normal.rfind('/');
                    if ((slash == 0 ? std::string("/") : normal.substr(0, slash)) == path)
                        candidates.insert(normal.substr(slash + 1));
                }
        }
        std::vector<std::string> names;
        // The candidates come from all layers, so a name that a newer layer lists in `gone` is
        // sorted out here.
        for (std::string const& name : candidates)
            if (ResolveLocked(layers, (path == "/" ? path : path + "/") + name).exists)
                names.push_back(name);
        return names;
    }

    void SetPolls(int polls)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _polls = polls;
    }
    int Polls() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _polls;
    }
    // Checks before the connection is lost; negative: no limit.
    void SetChecksLeft(int checks)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _checksLeft = checks;
        // Zero loses the connection at once, so accesses fail even before the next check.
        _lost = _lost || checks == 0;
    }
    void LoseAtNextCheck()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Leaves _lost alone: accesses still succeed until Check is called.
        _checksLeft = 0;
    }
    void LoseAt(int access)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _loseAt = access;
        // The count runs from the start of the host, so a number already passed takes effect now.
        _lost = _lost || (access > 0 && _accesses >= access);
    }
    bool Check()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // With 2 checks left, two calls succeed and bring the count to 0; the third loses the
        // connection. A negative count is never lowered.
        if (_checksLeft == 0)
            _lost = true;
        if (_checksLeft > 0)
            --_checksLeft;
        return !_lost;
    }
    void Restore()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // The limits go together with the loss, or the next access or check would lose the
        // connection again. The access count runs on.
        _lost = false;
        _loseAt = 0;
        _checksLeft = -1;
    }
    std::vector<std::string> Log() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _log;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _log.clear();
    }
    void KeepLog(bool keep)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _keepLog = keep;
    }
    void Freeze()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Taken before _frozen is set, since Layers would then return the still empty
        // _frozenLayers. Later polls bring in no new layer, but ResolveLocked still looks in the
        // root/ folders on disk.
        _frozenLayers = Layers();
        _frozen = true;
    }
    bool Lost() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _lost;
    }

    // Reads host.json and every commands.json now, so a broken recording fails on the test's
    // thread.
    void Load(std::string& hostName, std::string& uname)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (Live())
            return;
        if (fs::exists(fs::path(_folder) / "host.json")) {
            std::unique_ptr<Json> host = ParseJson(fs::path(_folder) / "host.json");
            hostName = StringField(*host, "hostName");
            uname = StringField(*host, "uname");
        }
        int const polls = _polls;
        // Lifts the limit for a moment so that Layers also returns folders of later polls and
        // their tables are parsed too.
        _polls = 1 << 30;
        for (Layer* layer : Layers())
            layer->commands.Refresh(layer->folder / "commands.json", ReadCommandTable);
        _polls = polls;
    }

private:
    // The layers in force, the newest first; refreshes their lists.
    std::vector<Layer*> Layers()
    {
        if (_frozen)
            return _frozenLayers;
        std::vector<Layer*> layers;
        if (Live())
            return layers;
        std::vector<int> found = {0};
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(_folder, error)) {
            // "poll-12" passes and gives 12; "poll-" and "poll-2b" are skipped, and so is "poll-0"
            // below, since 0 is the folder itself.
            std::string const name = entry.path().filename().string();
            if (name.rfind("poll-", 0) != 0 || name.size() == 5 ||
                name.find_first_not_of("0123456789", 5) != std::string::npos)
                continue;
            int const poll = std::stoi(name.substr(5));
            if (poll > 0 && poll <= _polls)
                found.push_back(poll);
        }
        // Sorting through reverse iterators gives falling order, such as 3, 1, 0, so the newest
        // layer is searched first.
        std::sort(found.rbegin(), found.rend());
        for (int poll : found) {
            // The entry is made once and kept, so its tables and the count of used answers last
            // from poll to poll.
            Layer& layer = _layers[poll];
            layer.poll = poll;
            layer.folder = poll == 0 ? fs::path(_folder) : fs::path(_folder) / ("poll-" + std::to_string(poll));
            layer.hasRoot = fs::is_directory(layer.folder / "root");
            layer.gone.Refresh(layer.folder / "gone", ReadPathList);
            layer.unreadable.Refresh(layer.folder / "unreadable", ReadPathList);
            layers.push_back(&layer);
        }
        return layers;
    }

    // Takes no lock; the caller holds it. The first layer that knows the path decides, and within
    // a layer `gone` comes before `unreadable` and both before root/. A `gone` in poll-2 that
    // lists "/proc/7" hides the base folder's /proc/7/stat, while a poll-3 with that file shows it
    // again.
    static Resolved ResolveLocked(std::vector<Layer*> const& layers, std::string const& path)
    {
        for (Layer* layer : layers) {
            if (layer->gone.value && std::any_of(layer->gone.value->begin(), layer->gone.value->end(),
                                                 [&](std::string const& g) { return Covers(Normal(g), path); }))
                return {};
            if (layer->unreadable.value &&
                std::any_of(layer->unreadable.value->begin(), layer->unreadable.value->end(),
                            [&](std::string const& u) { return Normal(u) == path; }))
                return {true, false, std::string()};
            if (!layer->hasRoot)
                continue;
            // Joined as text, because path's / operator would drop the folder before an absolute
            // path.
            fs::path const local = layer->folder / ("root" + path);
            std::error_code error;
            if (fs::exists(local, error))
                return {true, true, local.string()};
        }
        return {};
    }

    std::string const _folder;
    mutable std::mutex _mutex;
    std::string _liveShell = LocalShellCommand::ScriptShell;
    // A map keeps its elements in place when others are added, which the Layer pointers in
    // _frozenLayers depend on.
    std::map<int, Layer> _layers;
    int _polls = 0;
    std::vector<std::string> _log;
    bool _keepLog = true;
    // Set by Freeze: the layers in force then, their files no longer read.
    bool _frozen = false;
    std::vector<Layer*> _frozenLayers;
    // Counted even while the log is switched off, so LoseAt does not depend on it.
    int _accesses = 0;
    int _loseAt = 0;
    int _checksLeft = -1;
    bool _lost = false;
};

namespace {

class RecordedFile : public ShellFileBase
{
public:
    explicit RecordedFile(std::shared_ptr<RecordedHostState> state) : _state(std::move(state)) {}

    bool DoesExistWithReadAccess(IString const& path) override { return _state->Readable(Text(path)); }
    bool DoesExist(IString const& path) override
    {
        // An unreadable path counts as existing here, unlike in DoesExistWithReadAccess. A lost
        // connection makes any path look absent.
        return _state->Access("exists", Text(path)) && _state->Resolve(Text(path)).exists;
    }
    int Open(IString const& path) override
    {
        if (!_state->Access("open", Text(path)))
            return -1;
        Resolved const where = _state->Resolve(Text(path));
        if (!where.exists || !where.readable)
            return -1;
        return _file.Open(String(where.local));
    }
    bool ReadLine(String& line) override { return _file.ReadLine(line); }
    bool IsRemoteShellOk() override { return !_state->Lost(); }

private:
    std::shared_ptr<RecordedHostState> _state;
    LocalFile _file;
};

class RecordedDirectory : public ShellDirectoryBase
{
public:
    explicit RecordedDirectory(std::shared_ptr<RecordedHostState> state) : _state(std::move(state)) {}

    bool DoesExistWithReadAccess(IString const& path) override { return _state->Readable(Text(path)); }
    int Open(IString const& path) override
    {
        // Cleared before anything can fail, so a failed Open leaves no entries of an earlier
        // directory to be read.
        _names.clear();
        _next = 0;
        _live.reset();
        if (!_state->Access("list", Text(path)))
            return -1;
        Resolved const where = _state->Resolve(Text(path));
        if (!where.exists || !where.readable)
            return -1;
        std::optional<std::vector<std::string>> names = _state->List(Text(path));
        // The recording has no root/, so the same path is listed on this machine.
        if (!names) {
            _live = std::make_unique<LocalDirectory>();
            return _live->Open(path);
        }
        _names = std::move(*names);
        return 0;
    }
    bool GetNextEntry(String& name) override
    {
        if (_live)
            return _live->GetNextEntry(name);
        if (_next >= _names.size())
            return false;
        name.Copy(String(_names[_next++]));
        return true;
    }
    bool IsRemoteShellOk() override { return !_state->Lost(); }

private:
    std::shared_ptr<RecordedHostState> _state;
    std::unique_ptr<LocalDirectory> _live;
    std::vector<std::string> _names;
    size_t _next = 0;
};

class RecordedCommand : public ShellCommandBase
{
public:
    explicit RecordedCommand(std::shared_ptr<RecordedHostState> state) : _state(std::move(state)) {}

    int Run(char const* path, char const* const* argv) override
    {
        std::string text;
        // The recorded key is made of argv alone, argv[0] included; `path` is used only for a live
        // run.
        for (char const* const* word = argv; *word != nullptr; ++word)
            text += (text.empty() ? "" : " ") + std::string(*word);
        if (!Answered("run", text))
            return _live->Run(path, argv);
        return _answer.runs ? 0 : -1;
    }
    int Script(IString const& text, int timeoutSeconds, readresponse_option option) override
    {
        if (!Answered("script", Text(text)))
            return _live->Script(text, timeoutSeconds, option);
        return _answer.runs ? 0 : -1;
    }
    int ScriptNoWapper(IString const& text, int timeoutSeconds, IString const& expected) override
    {
        if (!Answered("type", Text(text)))
            return _live->ScriptNoWapper(text, timeoutSeconds, expected);
        if (!_answer.runs)
            return -1;
        // Succeeds when the expected text appears in the answer in any case, or when none is
        // expected. The lines can be read after a failure too.
        return expected.GetLength() == 0 || ContainsIgnoringCase(_answer.lines, Text(expected)) ? 0 : -1;
    }
    // A live command's outcome; a recorded answer's is unknown, as over a shell not prepared for it.
    CommandOutcome const& LastOutcome() const override
    {
        // _live tells which way the latest command went, here and in GetNextLine.
        return _live ? _live->LastOutcome() : ShellCommandBase::LastOutcome();
    }
    bool GetNextLine(String& line) override
    {
        if (_live)
            return _live->GetNextLine(line);
        if (_next >= _answer.lines.size())
            return false;
        line.Copy(String(_answer.lines[_next++]));
        return true;
    }

private:
    // False: run live (_live is then made).
    bool Answered(char const* kind, std::string const& text)
    {
        // Forgets the previous command first, so one object can run several without mixing their
        // output.
        _live.reset();
        _answer = Answer();
        _next = 0;
        std::optional<Answer> answer = _state->Command(kind, text);
        if (!answer) {
            _live = std::make_unique<LocalShellCommand>(_state->LiveShell());
            return false;
        }
        _answer = std::move(*answer);
        return true;
    }

    std::shared_ptr<RecordedHostState> _state;
    std::unique_ptr<LocalShellCommand> _live;
    Answer _answer;
    size_t _next = 0;
};

} // namespace

RecordedHost::RecordedHost(NeverNull<TargetManager> const& manager, std::string const& folder)
    : UnixTarget(manager, StaticString("")), _state(std::make_shared<RecordedHostState>(folder))
{
    _connectionKind.Copy(StaticString("fixture"));
    // The target's clock shows the time given to the latest Fetch, so results do not depend on
    // when the test runs.
    readClock = [this] { return _pollTime; };
    std::string hostName = "host1";
    std::string uname;
    if (folder.empty()) {
        char name[256] = {};
        // One byte less than the buffer, since a cut name may come back without a closing zero.
        gethostname(name, sizeof name - 1);
        hostName = name;
    }
    // Replaces the names when the recording has a host.json, and throws out of the constructor
    // when a file is malformed.
    _state->Load(hostName, uname);
    _initialHostName.Copy(String(hostName));
    // Left null when nothing was recorded, which Initialize takes as a sign to leave the operating
    // system alone.
    if (!uname.empty())
        _initialOperatingSystem.Copy(String(uname));
}

RecordedHost::~RecordedHost() = default;

void RecordedHost::Authenticate(CanBeNull<Credentials> const& credentials)
{
    UnixTarget::Authenticate(credentials);
    ++authenticationsDone;
}

void RecordedHost::Fetch(int sequence, DateTime time)
{
    // Raised before the base class polls, so the first Fetch already sees poll-1 in force.
    _state->SetPolls(_state->Polls() + 1);
    _pollTime = time;
    UnixTarget::Fetch(sequence, time);
}

bool RecordedHost::Initialize()
{
    _hostName.Copy(_initialHostName);
    if (!_initialOperatingSystem.IsNull())
        _operatingSystem.Copy(_initialOperatingSystem);
    return initializeResult.load();
}

NeverNullTransfer<ShellFileBase> RecordedHost::AllocShellFileBase()
{
    return NeverNullTransfer<ShellFileBase>(new RecordedFile(_state));
}

NeverNullTransfer<ShellDirectoryBase> RecordedHost::AllocShellDirectoryBase()
{
    return NeverNullTransfer<ShellDirectoryBase>(new RecordedDirectory(_state));
}

NeverNullTransfer<ShellCommandBase> RecordedHost::AllocShellCommandBase()
{
    return NeverNullTransfer<ShellCommandBase>(new RecordedCommand(_state));
}

bool RecordedHost::CheckConnectionStatus()
{
    // Each call uses up one of the checks set by FailAfterChecks.
    return _state->Check();
}

bool RecordedHost::Reconnect()
{
    if (!reconnects.load())
        return false;
    // Lifts the loss and its limits, so a test that wants another failure must set it again.
    _state->Restore();
    return true;
}

void RecordedHost::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    config->Type.Copy(StaticString("fixture"));
}

void RecordedHost::UseLiveShell(std::string const& shell)
{
    _state->SetLiveShell(shell);
}

void RecordedHost::CutConnection()
{
    _state->SetChecksLeft(0);
}

void RecordedHost::FailAfterChecks(int checks)
{
    _state->SetChecksLeft(checks);
}

void RecordedHost::FailAtNextCheck()
{
    _state->LoseAtNextCheck();
}

void RecordedHost::FailFromAccess(int access)
{
    _state->LoseAt(access);
}

std::vector<std::string> RecordedHost::AccessLog() const
{
    return _state->Log();
}

std::vector<std::string> RecordedHost::CommandLog() const
{
    std::vector<std::string> commands;
    // Keeps the three kinds RecordedCommand logs and drops file and directory accesses. Refused
    // and unrecorded commands stay in, with their marks.
    for (std::string const& line : _state->Log())
        if (line.rfind("script", 0) == 0 || line.rfind("run", 0) == 0 || line.rfind("type", 0) == 0)
            commands.push_back(line);
    return commands;
}

void RecordedHost::ClearAccessLog()
{
    _state->ClearLog();
}

void RecordedHost::KeepAccessLog(bool keep)
{
    _state->KeepLog(keep);
}

void RecordedHost::FreezeRecording()
{
    _state->Freeze();
}

int RecordedHost::Polls() const
{
    return _state->Polls();
}

} // namespace Qorva::Test
