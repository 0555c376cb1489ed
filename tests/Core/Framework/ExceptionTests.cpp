/*
 * Pins the text that exceptions render and log, and the type, frames and inner exception they
 * carry. A stack_entry object adds a frame for as long as it is in scope, and an exception takes
 * the frames standing when it is made. Thrower and Outer build a known chain of two exceptions,
 * and Caught hands an exception out by value once the frames of the throwing code are gone. The
 * expected texts thus also show that the frames outlive their scopes.
 */
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Support/CapturingTrace.h"

using namespace Qorva;
using Qorva::Test::ScopedStaticState;

namespace {

[[noreturn]] void Thrower()
{
    // The site is spelled out by hand, so the expected texts do not move when lines in this source
    // do.
    stack_entry frame(nullptr, "x/Site.cpp", 42, "Thrower", "void Thrower()");
    throw RuntimeException("boom");
}

[[noreturn]] void Outer()
{
    stack_entry frame(nullptr, "y/Outer.cpp", 7, "Outer", "void Outer()");
    try {
        Thrower();
    } catch (Exception const& inner) {
        // By now Thrower's frame has been unwound, so the new exception's stack begins at Outer,
        // while the inner one keeps both frames.
        throw Exception("wrapped", inner);
    }
}

template <class F> Exception Caught(F&& action)
{
    try {
        action();
    } catch (Exception const& e) {
        // Copying by value cuts a derived exception down to Exception, but type text, message and
        // stack are in the shared record and come along.
        return e;
    }
    // An action that throws nothing gives an empty exception, which the callers notice by its
    // validity or its type text. An exception outside the Exception family passes through.
    return Exception();
}

} // namespace

TEST(ExceptionTest, RendersTypeMessageFramesAndInnerExceptions)
{
    stack_entry test(nullptr, "t/Test.cpp", 1, "Test", "void Test()");
    Exception e = Caught([] { Outer(); });
    ASSERT_TRUE(e.isValid());
    // The outer stack runs down to the root frame, Application. The inner one ends at Outer, where
    // the wrapping exception was made, so the frames below it are not printed twice. The inner
    // block is indented by two more blanks.
    EXPECT_EQ(e.Details(true, true, stack_entry::root()).std_str(),
              "Unhandled Exception: 'wrapped' at \r\n"
              "  Outer: void Outer() - y/Outer.cpp (ln:7)\r\n"
              "  Test: void Test() - t/Test.cpp (ln:1)\r\n"
              "  Application:  -  (ln:0)\r\n"
              "Inner Exception: \r\n"
              "  Runtime Error: 'boom' at \r\n"
              "    Thrower: void Thrower() - x/Site.cpp (ln:42)\r\n"
              "    Outer: void Outer() - y/Outer.cpp (ln:7)\r\n");
    // With both flags off, one frame is left and the inner exception is gone. The first flag
    // brings the inner exceptions in: the nesting test below passes only that one and still finds
    // them.
    EXPECT_EQ(e.Details(false, false, stack_entry::root()).std_str(),
              "Unhandled Exception: 'wrapped' at \r\n"
              "  Outer: void Outer() - y/Outer.cpp (ln:7)\r\n");
    EXPECT_TRUE(e.hasInnerException());
    Exception inner = e.innerException();
    EXPECT_EQ(inner.getExceptionType().std_str(), "Runtime Error");
    EXPECT_EQ(inner.getStack().function_name().std_str(), "Thrower");
    EXPECT_FALSE(inner.hasInnerException());
    EXPECT_FALSE(inner.innerException().isValid());
}

TEST(ExceptionTest, InnerExceptionsNestOneLevelDeeperEachTime)
{
    Exception first(exception_type("A"), "one");
    Exception second(exception_type("B"), "two", first);
    Exception third(exception_type("C"), "three", second);
    std::string text = third.Details(true, false, stack_entry::root()).std_str();
    EXPECT_NE(text.find("Inner Exception: \r\n  B: 'two' at \r\n"), std::string::npos) << text;
    // The leading blanks are the point: the first inner header stands at column 0 with its type at
    // 2, the second at 2 with its type at 4.
    EXPECT_NE(text.find("  Inner Exception: \r\n    A: 'one' at \r\n"), std::string::npos) << text;
}

TEST(ExceptionTest, CopiesShareTheRecord)
{
    RuntimeException original("shared");
    Exception copy = original;
    Exception assigned;
    assigned = copy;
    // Compares the addresses of the records, so a copy with equal text but a record of its own
    // would fail.
    EXPECT_EQ(copy.detail().block(), original.detail().block());
    EXPECT_EQ(assigned.Details(true, true, stack_entry::root()).std_str(),
              original.Details(true, true, stack_entry::root()).std_str());
}

TEST(ExceptionTest, TypeTextsOfTheFamily)
{
    // The member is a plain Exception, so the rows also show that the type text survives the loss
    // of the derived class. HashAlreadyFinalizedException brings no type text of its own and reads
    // as "Unhandled Exception", and std::bad_alloc gets a type apart from the other standard
    // exceptions.
    struct Case
    {
        Exception error;
        const char* type;
        const char* message;
    } cases[] = {
        {NullPtrException("p"), "Null Ptr", "p"},
        {FailedValidationException("x > 0"), "Failed Validation", "x > 0"},
        {FailedValidationException("bad {0}", format_arguments(5)), "Failed Validation", "bad 5"},
        {RuntimeException("r"), "Runtime Error", "r"},
        {RuntimeException("{0} and {name}", format_arguments("a", format_argument("name", "b"))), "Runtime Error",
         "a and b"},
        {InvalidDataException("Parsing \"{0,s}\" to bool", format_arguments("Off")), "Invalid Data",
         "Parsing \"Off\" to bool"},
        {IndexOutOfRangeException("Out Of Range"), "Out Of Range", "Out Of Range"},
        {OwnershipAlreadyExchangedException("Ownership Already Exchanged"), "Ownership Already Exchanged",
         "Ownership Already Exchanged"},
        {OperationAbortedException("Abort Requested on TaskExecutionContext"), "Operation Aborted",
         "Abort Requested on TaskExecutionContext"},
        {NotImplementedException("n"), "Not Implemented", "n"},
        {HashAlreadyFinalizedException(), "Unhandled Exception", ""},
        {Exception(std::bad_alloc()), "Out of Memory", "std::bad_alloc"},
        {Exception(std::runtime_error("disk gone")), "Unexpected Exception", "disk gone"},
        {Exception("plain"), "Unhandled Exception", "plain"},
        {Exception(), "No Exception", "*No Error*"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.error.getExceptionType().std_str(), c.type);
        EXPECT_EQ(c.error.getMessage().std_str(), c.message) << c.type;
    }
    Exception none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Details(true, true, stack_entry::root()).std_str(), "*No Exception*");
    EXPECT_FALSE(none.innerException().isValid());
    // Compares addresses: an empty exception has no stack of its own and hands out the current
    // context itself.
    EXPECT_EQ(&none.getStack(), &stack_entry::current_context());
}

TEST(ExceptionTest, ChecksThrowWithTheExpressionAndTheCheckSite)
{
    int* missing = nullptr;
    // The macro turns its argument into text, so the variable's name is both the message and the
    // frame's context name; renaming it breaks the checks below.
    Exception pointer = Caught([&] { QORVA_CHECK_PTR(missing); });
    EXPECT_EQ(pointer.getExceptionType().std_str(), "Null Ptr");
    EXPECT_EQ(pointer.getMessage().std_str(), "missing");
    EXPECT_EQ(pointer.getStack().context_name().std_str(), "missing");
    // Of the path only the last directory and the file name are kept.
    EXPECT_EQ(pointer.getStack().file_name().std_str(), "Framework/ExceptionTests.cpp");

    Exception condition = Caught([] { QORVA_CHECK(1 + 1 == 3); });
    EXPECT_EQ(condition.getExceptionType().std_str(), "Failed Validation");
    EXPECT_EQ(condition.getMessage().std_str(), "1 + 1 == 3");
    EXPECT_EQ(condition.getStack().context_name().std_str(), "1 + 1 == 3");

    int value = 1;
    EXPECT_NO_THROW(QORVA_CHECK_PTR(&value));
    EXPECT_NO_THROW(QORVA_CHECK(value == 1));
}

TEST(ExceptionTest, EveryThrowLogsItsInfoLine)
{
    ScopedStaticState state;
    auto& trace = state.Trace();
    // Drops whatever setting up the state logged, so that the count below is exact.
    trace.Clear();
    {
        stack_entry site(nullptr, "x/Here.cpp", 3, "Here", "void Here()");
        // Making the object is what logs the line; nothing is thrown in this block.
        RuntimeException typed("boom");
        Exception plain("plain");
        Exception empty{string_span("")};
        // A span without data makes an exception that logs nothing, whereas the empty text above
        // does log. Six objects therefore give five lines.
        Exception silent{string_span()};
        Exception fromStd{std::runtime_error("std text")};
        Exception fromAlloc{std::bad_alloc()};
        EXPECT_EQ(silent.getExceptionType().std_str(), "Unhandled Exception");
        EXPECT_EQ(silent.getMessage().std_str(), "");
    }
    std::vector<std::string> texts = trace.Texts();
    ASSERT_EQ(texts.size(), 5u);
    const char* frame = "  Here: void Here() - x/Here.cpp (ln:3)\r";
    // 29 blanks line up with the message in a written trace line: a 20-character time stamp, a
    // blank, and the 8 characters of "[INFO ] ".
    std::string indent(29, ' ');
    // The line break that ends the rendered text gets the indent too, so the entry closes with 29
    // blanks.
    EXPECT_EQ(texts[0], std::string("[INFO ] Throwing Exception Runtime Error: 'boom' at \r\n") + indent + frame + "\n" + indent);
    // From here on only the first line is compared, as a prefix; the frames were checked in full
    // above.
    EXPECT_EQ(texts[1].rfind("[INFO ] Throwing Unhandled Exception: 'plain' at \r\n", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2].rfind("[INFO ] Throwing Unhandled Exception: '' at \r\n", 0), 0u) << texts[2];
    EXPECT_EQ(texts[3].rfind("[INFO ] Throwing std::exception: Unexpected Exception: 'std text' at \r\n", 0), 0u)
        << texts[3];
    EXPECT_EQ(texts[4].rfind("[INFO ] From std::bad_alloc: Out of Memory: 'std::bad_alloc' at \r\n", 0), 0u)
        << texts[4];
}
