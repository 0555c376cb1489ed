/*
 * Checks the chain of frames that stack_entry objects form on a thread, and the text rendered from
 * it. The tests declare frames as local variables, so declaration order builds the chain and scope
 * end unwinds it. Expected text is compared with what Render returns, while identity checks
 * compare addresses with current_context() or parent(). Declaring frames in another order would
 * change their parents and so the expected lines.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Strings/string_span.h"

using namespace Qorva;

namespace {

// Follows the usual line shape, "name: signature - file (ln:N)", with signature and file both
// empty, which leaves the doubled spaces.
const char* const RootLine = "Application:  -  (ln:0)\r\n";

std::string Render(stack_entry const& frame, bool chain, unsigned indent, stack_entry const& stop)
{
    return frame.to_string(chain, indent, stop).std_str();
}

} // namespace

TEST(StackEntryTest, FileNameKeepsTheLastTwoComponents)
{
    struct Case
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Inner.cpp", "Inner.cpp"},
        {"/Inner.cpp", "/Inner.cpp"},
        {"/b/Inner.cpp", "/b/Inner.cpp"},
        {"a/b/Inner.cpp", "b/Inner.cpp"},
        {"/w/a/b/c/d/Inner.cpp", "d/Inner.cpp"},
        {"", ""},
    };
    for (Case const& c : cases) {
        stack_entry frame(nullptr, c.path, 1, "f", "void f()");
        EXPECT_EQ(frame.file_name().std_str(), c.expected) << c.path;
    }
}

TEST(StackEntryTest, ChainRendersToTheStopFrame)
{
    // Must come before inner, which takes the current frame as its parent. The null context makes
    // the line start with the function name, "Outer:", where inner shows "Ctx:".
    stack_entry outer(nullptr, "src/Core/Outer.cpp", 10, "Outer", "void Qorva::Outer()");
    stack_entry inner("Ctx", "a/b/c/Inner.cpp", 20, "Inner", "int Qorva::Inner(int)");
    std::string innerLine = "Ctx: int Qorva::Inner(int) - c/Inner.cpp (ln:20)\r\n";
    std::string outerLine = "Outer: void Qorva::Outer() - Core/Outer.cpp (ln:10)\r\n";

    EXPECT_EQ(Render(inner, false, 0, stack_entry::root()), innerLine);
    // One indent level puts two spaces before each line, and the stop frame's own line is still
    // included.
    EXPECT_EQ(Render(inner, true, 1, outer), "  " + innerLine + "  " + outerLine);
    // On the main thread every chain ends at the root.
    EXPECT_EQ(Render(inner, true, 0, stack_entry::root()), innerLine + outerLine + RootLine);
    stack_entry stranger(nullptr, "x.cpp", 1, "Stranger", "void Stranger()");
    std::string strangerLine = "Stranger: void Stranger() - x.cpp (ln:1)\r\n";
    EXPECT_EQ(Render(stranger, true, 0, inner), strangerLine + innerLine);
    // A default-constructed entry does not join the chain, so as a stop frame it is never met and
    // rendering runs on through the root.
    stack_entry notInChain;
    EXPECT_EQ(Render(stranger, true, 0, notInChain), strangerLine + innerLine + outerLine + RootLine);

    EXPECT_EQ(&stack_entry::current_context(), &stranger);
    EXPECT_EQ(stack_entry::current_line_number(), 1);
    EXPECT_EQ(stack_entry::current_function_name().std_str(), "Stranger");
}

TEST(StackEntryTest, ClosingFramesRestoresTheParent)
{
    stack_entry const& before = stack_entry::current_context();
    {
        stack_entry a(nullptr, "a.cpp", 1, "A", "void A()");
        {
            stack_entry b(nullptr, "b.cpp", 2, "B", "void B()");
            EXPECT_EQ(b.parent(), &a);
        }
        EXPECT_EQ(&stack_entry::current_context(), &a);
    }
    EXPECT_EQ(&stack_entry::current_context(), &before);
}

TEST(StackEntryTest, CopiesAreDeepAndLeaveLiveFramesAlone)
{
    stack_entry outer(nullptr, "o.cpp", 1, "Outer", "void Outer()");
    stack_entry inner("Ctx", "i.cpp", 2, "Inner", "void Inner()");
    // Taken before any copy exists, so the last check can show that the live chain did not change.
    std::string expected = Render(inner, true, 0, stack_entry::root());
    {
        stack_entry copy(inner);
        EXPECT_TRUE(copy.is_copy());
        EXPECT_NE(copy.parent(), &outer);
        EXPECT_EQ(Render(copy, true, 0, stack_entry::root()), expected);

        stack_entry assigned;
        assigned = copy;
        assigned = outer; // drops the old copied parents
        // Lines of inner left over from the first assignment would show up here.
        EXPECT_EQ(Render(assigned, true, 0, stack_entry::root()), Render(outer, true, 0, stack_entry::root()));
        // A copy still stops at the live stop frame: the signature texts are the same constants.
        EXPECT_EQ(Render(copy, true, 0, outer), Render(inner, true, 0, outer));
    }
    // Both copies have been destroyed by now, which must not have popped a live frame.
    EXPECT_EQ(&stack_entry::current_context(), &inner);
    EXPECT_EQ(Render(inner, true, 0, stack_entry::root()), expected);
}

TEST(StackEntryTest, NewThreadStartsWithoutFrames)
{
    std::string rendered, lone;
    // The starting values differ from the expected 0 and "", so a value the worker failed to set
    // is noticed.
    int line = -1;
    std::string name = "unset", file = "unset", context = "unset";
    bool currentIsRoot = false;
    std::thread worker([&] {
        line = stack_entry::current_line_number();
        name = stack_entry::current_function_name().std_str();
        file = stack_entry::current_file_name().std_str();
        context = stack_entry::current_context_name().std_str();
        currentIsRoot = &stack_entry::current_context() == &stack_entry::root();
        stack_entry first(nullptr, "t.cpp", 5, "Work", "void Work()");
        // current_context() falls back to the root on this thread, but the first frame has no
        // parent, so its rendering ends without the root line.
        EXPECT_EQ(first.parent(), nullptr);
        lone = Render(first, true, 0, stack_entry::root());
    });
    worker.join();
    EXPECT_EQ(line, 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(file, "");
    EXPECT_EQ(context, "");
    EXPECT_TRUE(currentIsRoot);
    EXPECT_EQ(lone, "Work: void Work() - t.cpp (ln:5)\r\n");
}

TEST(StackEntryTest, FrameMacroRecordsTheSite)
{
    QORVA_FRAME_CONTEXT("Named Work");
    stack_entry const& frame = stack_entry::current_context();
    EXPECT_EQ(frame.context_name().std_str(), "Named Work");
    EXPECT_EQ(frame.file_name().std_str(), "Framework/StackEntryTests.cpp");
    // GoogleTest puts the body of a TEST into a method called TestBody.
    EXPECT_EQ(frame.function_name().std_str(), "TestBody");
    EXPECT_NE(frame.function_signature().std_str().find("TestBody"), std::string::npos);
}
