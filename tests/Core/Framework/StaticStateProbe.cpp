// Builds the shared state on this process's own command line and prints what it read, or, in
// the "late-..." modes, ends the run in one of the ways a program can and logs from a static
// destructor afterwards. The first argument chooses the mode; it matches no switch.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/StaticString.h"
#include "Core/Threading/Thread.h"
#include "Support/CapturingTrace.h"

using namespace Qorva;

namespace {

// Remembers what the state chains to it.
class RecordingTrace : public Qorva::Test::CapturingTrace
{
public:
    RecordingTrace() : CapturingTrace(LogLevelInfo) {}
    ~RecordingTrace() override { Stop(); }

    void ChainLogger(Shared<ITrace> const& other) override
    {
        ITrace* logger = other.ptr();
        char const* kind = dynamic_cast<ConsoleTrace*>(logger) ? "console"
                           : dynamic_cast<DebugTrace*>(logger) ? "debug"
                                                               : "other";
        if (!_chained.empty())
            _chained += "|";
        _chained += std::string(kind) + ":" + std::to_string(logger->MinLogLevel()) + ":" +
                    (logger->Enabled() ? "1" : "0");
        CapturingTrace::ChainLogger(other);
    }

    std::string _chained;
};

// One report line per field: a line feed the state read is shown as "\n".
std::string OneLine(std::string text)
{
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    return text;
}

std::string MetaTagOutcome()
{
    try {
        Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
        return tag ? "tag" : "empty";
    } catch (Exception const& e) {
        return e.getExceptionType().std_str() + ": " + e.getMessage().std_str();
    }
}

int Report()
{
    RecordingTrace* trace = new RecordingTrace();
    Shared<ITrace> logger(trace);
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("Probe"), String(""), String("")));

    std::string flags;
    for (int i = 0; i < state->_testFlags.Count(); ++i)
        flags += (i ? "|" : "") + std::string(state->_testFlags[i].GetPtr());
    std::string out;
    out += "metafile=[" + OneLine(state->_metaFile.empty() ? "" : state->_metaFile.GetPtr()) + "]\n";
    out += "switches=polltrace:" + std::to_string(state->_pollTrace) + " soaptrace:" + std::to_string(state->_soapTrace) +
           " clustertrace:" + std::to_string(state->_clusterTrace) + " anon:" + std::to_string(state->_anonymous) +
           " testtarget:" + std::to_string(state->_testTarget) + " noraw:" + std::to_string(StaticState::GetNoRaw()) + "\n";
    out += "sample=" + std::to_string(state->_sample) + "\n";
    out += "flags=[" + OneLine(flags) + "]\n";
    out += "minlevel=" + std::to_string(logger->MinLogLevel()) + "\n";
    out += "levelwarning=" + std::to_string(trace->Contains("[WARN ] Attempting to set invalid log level")) + "\n";
    out += "chained=[" + trace->_chained + "]\n";
    out += "context=[" + std::string(Context::Name().GetPtr()) + "]\n";
    out += "metatag=[" + OneLine(MetaTagOutcome()) + "]\n";
    out += "metatag-again=[" + OneLine(MetaTagOutcome()) + "]\n";

    // Reaches the chained loggers only: the probe's own logger starts at Info.
    XTrace::Debug("probe debug line");
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    logger.reset();
    std::fputs(out.c_str(), stdout);
    return 0;
}

// What a static destructor may do after the run has ended.
struct LateLogger
{
    ~LateLogger()
    {
        std::string report = "late: initialized=" + std::to_string(StaticState::Initialized());
        XTrace::Error("late facade line");
        XTrace::Error("late {0}", format_arguments(1));
        StaticState::Logger()->Error("late direct line");
        try {
            throw RuntimeException("late throw");
        } catch (RuntimeException const& e) {
            report += " caught=[" + e.getMessage().std_str() + "]";
        }
        try {
            StaticState::IsTestFlagSet(StaticString("A"));
            report += " flags=answered";
        } catch (RuntimeException const&) {
            report += " flags=refused";
        }
        std::fprintf(stderr, "%s\n", report.c_str());
    }
};

// Destroyed after the holder below (constructed before it).
LateLogger g_lateLogger;

// Keeps a state until static destruction in the "late-static" mode.
struct StateHolder
{
    Shared<ITrace> logger;
    Shared<StaticState> state;
};
StateHolder g_holder;

// Logs and throws until the state it runs under ends with it.
class ChattyThread : public Thread
{
protected:
    void DoWork() override
    {
        for (int i = 0; i < 200; ++i) {
            XTrace::Info("worker line {0}", format_arguments(i));
            StaticState::Logger()->Info("worker direct line");
            try {
                QORVA_CHECK_PTR(static_cast<void*>(nullptr));
            } catch (NullPtrException const&) {
            }
        }
    }
};

int Late(std::string const& mode)
{
    Shared<ITrace> logger(new Qorva::Test::CapturingTrace());
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("Probe"), String(""), String("")));
    if (mode == "late-released") {
        // The program's order: workers first, then the state, then the logger.
        {
            ChattyThread worker;
            worker.Start();
            worker.Join();
        }
        Context::SetStaticState(Shared<StaticState>());
        state.reset();
        logger.reset();
    } else if (mode == "late-static") {
        g_holder.logger = logger;
        g_holder.state = state;
    } else if (mode == "late-reset") {
        // The logger destroyed while the state (held by this thread's context) still lives.
        logger.reset_value(nullptr);
        XTrace::Error("after the logger went");
        StaticState::Logger()->Error("after the logger went");
        try {
            throw RuntimeException("after the logger went");
        } catch (RuntimeException const&) {
        }
    } else if (mode == "late-threads") {
        // Workers still logging while the program lets go of the state and the logger: they
        // hold the state through their contexts, so it ends with the last of them.
        ChattyThread first;
        ChattyThread second;
        first.Start();
        second.Start();
        Context::SetStaticState(Shared<StaticState>());
        state.reset();
        logger.reset();
        first.Join();
        second.Join();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::fprintf(stderr, "main returns\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "report")
        return Report();
    return Late(mode);
}
