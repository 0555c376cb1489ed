// FileTrace: the logger that writes the rolling troubleshooting trace file; FileTraceConfig, its settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Framework/TraceBase.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

struct FileTraceConfig
{
    FileTraceConfig(LogLevel minimum, string_span const& name, string_span const& extension, bool rollOver,
                    uint32_t sizeLimit, string_span const& header, string_span const& directory);

    // The troubleshooting trace of the program: "Brenvale_TroubleshootingTrace.txt" in the
    // working directory, Info and above, a new file every 104,857,600 bytes.
    static FileTraceConfig Troubleshooting();

    LogLevel _minLevel;
    // Without directory and extension.
    string _name;
    // Without the dot.
    string _extension;
    // Start a new file at the size limit; otherwise file logging ends there.
    bool _rollOver;
    uint32_t _sizeLimit;
    // The first line of every file, when not empty.
    string _header;
    // Without a trailing "/".
    string _directory;
};

// Appends each line, escaped (AppendEscapedTraceLine), and "\r\n" to the current file,
// which the first line creates. A run takes the first free name of "<dir>/<name>.<ext>",
// "<dir>/<name>0.<ext>" ... "<dir>/<name>1022.<ext>";
// when all are taken, "<dir>/<name>1023.<ext>" is replaced. Files are created exclusively and
// never through a link, so a link planted under a candidate name is skipped, never followed.
// Every line is written at the file's end as it is then (O_APPEND): the crash handler appends its
// line to the same file from another descriptor, and the lines the logger writes after it follow
// it instead of landing over it.
// At the size limit the next file starts with the header and "Previous Log File: <old name>".
// A file that cannot be created or written ends file logging for good: on a full disk the trace
// loses its lines, it never loops on its own error lines.
class FileTrace : public trace_base
{
public:
    explicit FileTrace(FileTraceConfig const& config);
    ~FileTrace() override;

    // Every file opened so far, oldest first.
    std::vector<string> GetLogFiles() const override;
    // Once only: ends file logging and closes the file.
    void Dispose() override;
    // The file the newest trace started last (after a roll-over, the new one), for a signal
    // handler: read without a lock or an allocation; empty before any file was started.
    static char const* LatestFileForSignalHandler() noexcept;

protected:
    void WriteLogEntry(string_span const& line) override;

private:
    void StartLogging();
    // Writes the bytes; a failure ends file logging.
    bool WriteChecked(std::string const& bytes);
    void EndFileLogging();

    FileTraceConfig _config;
    std::vector<string> _files;
    File _file;
    bool _active;
    bool _disposed;
    String _lineEnd;
    // The size of the current file: this logger is its only writer, so the count replaces a
    // size query per line.
    int64_t _size;
    // Reused for every line, so writing a line allocates nothing once it is large enough.
    std::string _buffer;
};

} // namespace Qorva
