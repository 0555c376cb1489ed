#include "Core/Framework/FileTrace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "Core/Framework/TraceLine.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/format_argument.h"

namespace Qorva {

namespace {

// The plain name and the numbered names 0 to 1022 are tested; 1023 is taken without a test.
int const NumberedCandidates = 1024;

// Two copies of the latest file's path: a new path is written into the one not in use and then
// made current, so a handler reading the current one never meets it half written.
char g_signalPaths[2][PATH_MAX];
std::atomic<int> g_signalCurrent{-1};
std::mutex g_signalPublish;

void PublishForSignalHandler(std::string const& path)
{
    if (path.size() >= PATH_MAX)
        return;
    std::lock_guard<std::mutex> guard(g_signalPublish);
    int const next = g_signalCurrent.load() == 0 ? 1 : 0;
    std::memcpy(g_signalPaths[next], path.c_str(), path.size() + 1);
    g_signalCurrent.store(next);
}

} // namespace

FileTraceConfig::FileTraceConfig(LogLevel minimum, string_span const& name, string_span const& extension,
                                 bool rollOver, uint32_t sizeLimit, string_span const& header,
                                 string_span const& directory)
    : _minLevel(minimum), _name(name), _extension(extension), _rollOver(rollOver), _sizeLimit(sizeLimit),
      _header(header), _directory(directory)
{
}

FileTraceConfig FileTraceConfig::Troubleshooting()
{
    return FileTraceConfig(LogLevelInfo, "Brenvale_TroubleshootingTrace", "txt", true, 104857600u,
                           "******* Brenvale Native Collector *******", ".");
}

FileTrace::FileTrace(FileTraceConfig const& config)
    : trace_base(config._minLevel, true), _config(config), _active(true), _disposed(false), _lineEnd("\r\n"), _size(0)
{
}

FileTrace::~FileTrace()
{
    // The worker writes through this object: it ends (with the queued lines written) first.
    Stop();
}

char const* FileTrace::LatestFileForSignalHandler() noexcept
{
    int const current = g_signalCurrent.load();
    return current < 0 ? "" : g_signalPaths[current];
}

std::vector<string> FileTrace::GetLogFiles() const
{
    StackLock guard(_lock);
    return _files;
}

void FileTrace::Dispose()
{
    if (_disposed)
        return;
    _active = false;
    _disposed = true;
    _file.Close();
}

void FileTrace::WriteLogEntry(string_span const& line)
{
    if (!_active || line.empty())
        return;
    if (_file._backEnd == nullptr || _file._backEnd->_state != FileBase::StateOpen) {
        StartLogging();
    } else if (_size >= static_cast<int64_t>(_config._sizeLimit)) {
        if (_config._rollOver)
            StartLogging();
        else
            EndFileLogging();
    }
    if (!_active)
        return;
    _buffer.clear();
    AppendEscapedTraceLine(_buffer, line);
    _buffer.append("\r\n");
    if (WriteChecked(_buffer))
        _file.Flush();
}

bool FileTrace::WriteChecked(std::string const& bytes)
{
    if (_file.Write(bytes.data(), static_cast<int>(bytes.size())) == 0) {
        _size += static_cast<int64_t>(bytes.size());
        return true;
    }
    // The file layer has logged the failure; that line reaches this logger only once file
    // logging has ended, so it cannot fail again and feed itself.
    EndFileLogging();
    return false;
}

void FileTrace::EndFileLogging()
{
    _active = false;
    _file.Close();
    EndWorker();
}

void FileTrace::StartLogging()
{
    if (!_active)
        return;
    string previous;
    {
        StackLock guard(_lock);
        if (!_files.empty())
            previous = _files.back();
    }
    _file.Close();

    string candidate = string_span("{0,s}/{1,s}.{2,s}").format(_config._directory, _config._name, _config._extension);
    bool created = false;
    bool failed = false;
    for (int i = 0; i < NumberedCandidates && !created && !failed; ++i) {
        if (!File::Exists(String(candidate.std_str()))) {
            if (_file.CreateNewAppendOnlyFile(String(candidate.std_str())) == 0)
                created = true;
            // A name taken in the meantime, or a link pointing nowhere: the next name will do.
            else if (errno != EEXIST)
                failed = true;
        }
        if (!created && !failed)
            candidate = string_span("{0,s}/{1,s}{2,n}.{3,s}")
                            .format(_config._directory, _config._name, i, _config._extension);
    }
    if (!created && !failed) {
        // Every name is taken: the last one is replaced. Removing it first means a link under
        // that name is removed, not followed.
        String last(candidate.std_str());
        File::Delete(last);
        created = _file.CreateNewAppendOnlyFile(last) == 0;
    }
    if (!created) {
        EndFileLogging();
        return;
    }
    _size = 0;

    {
        StackLock guard(_lock);
        _files.push_back(candidate);
    }
    PublishForSignalHandler(candidate.std_str());
    if (!_config._header.empty() && !WriteChecked(_config._header.std_str() + "\r\n"))
        return;
    if (!previous.empty()) {
        FixedString continued("Previous Log File: {0,s}{1,s}", FormatArgs(String(previous.std_str()), _lineEnd));
        WriteChecked(string_span(continued).std_str());
    }
}

} // namespace Qorva
