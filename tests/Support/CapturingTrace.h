// CapturingTrace: a logger that keeps its lines in memory, and ScopedStaticState, which installs one as the shared state's logger.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/String.h"

namespace Qorva::Test {

// Synchronous on purpose: tests read the lines right after logging them, and no worker thread
// outlives the test's own threads. The queue and the worker have tests of their own.
class CapturingTrace : public trace_base
{
public:
    explicit CapturingTrace(LogLevel minimum = LogLevelDebug, bool enabled = true) : trace_base(minimum, enabled) {}
    ~CapturingTrace() override { Stop(); }

    std::vector<string> GetLogFiles() const override { return {}; }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _lines;
    }
    // The lines without their time stamp (the first 21 characters).
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (std::string const& line : Lines())
            texts.push_back(line.size() > 21 ? line.substr(21) : std::string());
        return texts;
    }
    bool Contains(std::string const& part) const
    {
        for (std::string const& line : Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _lines.clear();
    }

protected:
    void AddTextToStream(string_span const& line) override
    {
        _running = true;
        WriteLogEntry(line);
    }
    void WriteLogEntry(string_span const& line) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _lines.push_back(line.std_str());
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// Makes a shared state whose logger is a CapturingTrace for the lifetime of the object, and
// takes it away again (the main thread's context holds the state too, so it is cleared).
class ScopedStaticState
{
public:
    // Without a meta tag, asking for one throws as in a program that has none.
    explicit ScopedStaticState(LogLevel minimum = LogLevelDebug, Shared<OstivMetaTag> metaTag = {})
        : _trace(new CapturingTrace(minimum)), _logger(_trace),
          _state(StaticState::Construct(StaticStateConfig(_logger, std::move(metaTag), String("Test Collector"),
                                                          String("1.0"), String(""))))
    {
    }
    ~ScopedStaticState()
    {
        Context::SetStaticState(Shared<StaticState>());
        _state.reset();
    }

    CapturingTrace& Trace() { return *_trace; }
    Shared<StaticState> const& State() const { return _state; }

private:
    CapturingTrace* _trace;
    Shared<ITrace> _logger;
    Shared<StaticState> _state;
};

} // namespace Qorva::Test
