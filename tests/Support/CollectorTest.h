// CollectorTest: a gtest fixture with a shared state that captures the log, a TestCollector and
// helpers to add test targets and read the log lines.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CapturingTrace.h"
#include "Support/TestCollector.h"
#include "Support/TestTargets.h"

namespace Qorva::Test {

class CollectorTest : public ::testing::Test
{
protected:
    // The collector goes first (its destruction still logs), after the gates of its test targets
    // were opened: a test that stopped early must not leave a close waiting.
    ~CollectorTest() override
    {
        if (collector)
            for (TestTarget* target : _added)
                target->OpenGates();
        collector.reset();
    }

    // Added to the collector, which owns it.
    TestTarget& AddTestTarget(std::string const& name, int pollSeconds = 120)
    {
        auto* target = new TestTarget(NeverNull<TargetManager>(collector.get()), name, pollSeconds);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        _added.push_back(target);
        return *target;
    }

    // The texts of the log lines ("[INFO ] ..."), without their time stamps.
    std::vector<std::string> Log() const { return state.Trace().Texts(); }

    // The log so far, a line each, for failure messages.
    std::string LogText() const
    {
        std::string text;
        for (std::string const& line : Log())
            text += line + "\n";
        return text;
    }

    // The log lines that contain the text.
    std::vector<std::string> LogLines(std::string const& part) const
    {
        std::vector<std::string> found;
        for (std::string const& line : Log())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

    int LogCount(std::string const& part) const { return static_cast<int>(LogLines(part).size()); }

    // Index of the first line containing the text, or -1.
    int LogIndex(std::string const& part) const
    {
        std::vector<std::string> lines = Log();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    mutable ScopedStaticState state;
    // For the jobs of a test; it outlives the collector.
    JobLog jobs;
    std::unique_ptr<TestCollector> collector = std::make_unique<StopsWorkersFirst<TestCollector>>();

private:
    std::vector<TestTarget*> _added;
};

} // namespace Qorva::Test
