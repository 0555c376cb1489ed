/*
 * Checks the process-wide static state that both tests share, from the refusals before it exists,
 * through what constructing one logs and names, to what a replacement does to the link; the first
 * test needs to run while none exists.
 */
#include <string>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Support/CapturingTrace.h"

using namespace Qorva;
using Qorva::Test::CapturingTrace;
using Qorva::Test::ScopedStaticState;

TEST(StaticStateTest, AbsentStateRefusesAndDiscards)
{
    ASSERT_FALSE(StaticState::Initialized());
    try {
        StaticState::Instance();
        ADD_FAILURE();
    } catch (RuntimeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "StaticState has not been Initialized. (StaticState::Construct)");
    }
    // Unlike Instance(), Logger() gives a usable object even without a state, so code may log at
    // that time and the text is simply dropped.
    ASSERT_TRUE(StaticState::Logger());
    StaticState::Logger()->Error("goes nowhere");
}

TEST(StaticStateTest, ConstructAnnouncesNamesTheThreadAndReplaces)
{
    {
        ScopedStaticState first;
        EXPECT_TRUE(StaticState::Initialized());
        EXPECT_EQ(StaticState::Instance().block(), first.State().block());
        EXPECT_EQ(first.Trace().Texts().front(), "[INFO ] Test Collector version 1.0");
        EXPECT_EQ(std::string(Context::Name().GetPtr()), "MainContext");
        EXPECT_EQ(Context::GetStaticState().block(), first.State().block());
        EXPECT_EQ(StaticState::Logger().ptr(), static_cast<ITrace*>(&first.Trace()));
        EXPECT_STREQ(first.State()->_version, ".40");

        Shared<ITrace> secondLogger(new CapturingTrace());
        Shared<StaticState> second = StaticState::Construct(
            StaticStateConfig(secondLogger, Shared<OstivMetaTag>(), String("Other"), String(""), String("")));
        // The warning goes to the logger of the state being replaced, while the new state's first
        // line is looked for in secondLogger.
        EXPECT_EQ(first.Trace().Texts().back(), "[WARN ] Overwritting current static state");
        EXPECT_EQ(StaticState::Instance().block(), second.block());
        EXPECT_EQ(static_cast<CapturingTrace*>(secondLogger.ptr())->Texts().front(), "[INFO ] Other version ");
        // Clears the link and then the local handle while first still holds the older state, so
        // the check below tells a living state from a linked one.
        Context::SetStaticState(Shared<StaticState>());
        second.reset();
        // The older state was replaced: its end does not take the link either.
        EXPECT_FALSE(StaticState::Initialized());
    }
    EXPECT_FALSE(StaticState::Initialized());
}
