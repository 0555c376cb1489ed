// StandardErrorTrace: a logger that writes each line to standard error as it is logged, for the
// probe programs and benchmarks whose standard output carries their results.
#pragma once

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Framework/TraceBase.h"

namespace Qorva::Test {

class StandardErrorTrace : public trace_base
{
public:
    explicit StandardErrorTrace(LogLevel minimum = LogLevelInfo) : trace_base(minimum, true) {}
    ~StandardErrorTrace() override { Stop(); }
    std::vector<string> GetLogFiles() const override { return {}; }

protected:
    // Synchronous: a line is out before the call that logged it returns.
    void AddTextToStream(string_span const& line) override
    {
        _running = true;
        WriteLogEntry(line);
    }
    void WriteLogEntry(string_span const& line) override
    {
        std::string text = line.std_str();
        text += '\n';
        std::lock_guard<std::mutex> guard(_mutex);
        std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

private:
    std::mutex _mutex;
};

} // namespace Qorva::Test
