// The shared state's ids, test flags, meta tag, language choice and its behaviour once the
// logger is gone.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/StaticString.h"
#include "Core/Threading/Thread.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

using namespace Qorva;
using Qorva::Test::CapturingTrace;
using Qorva::Test::ScopedStaticState;

namespace {

// Puts a state with the given logger and meta tag in place and takes it away at scope end.
class StateWith
{
public:
    // Constructing the state also makes it the one the static StaticState calls reach. The
    // language argument is the override passed to the configuration.
    StateWith(Shared<ITrace> logger, Shared<OstivMetaTag> metaTag = Shared<OstivMetaTag>(), char const* language = "")
        : _state(StaticState::Construct(
              StaticStateConfig(logger, metaTag, String("Test Collector"), String("1.0"), String(language))))
    {
    }
    ~StateWith()
    {
        // The thread's context refers to the state as well, so dropping _state alone would leave
        // it in place for the next test.
        Context::SetStaticState(Shared<StaticState>());
        _state.reset();
    }
    Shared<StaticState> const& State() const { return _state; }

private:
    Shared<StaticState> _state;
};

// Takes 2000 ids on its own thread into its own vector, so the takers share nothing but the
// state's counter. The ids may be read only after Join.
class IdTaker : public Thread
{
public:
    std::vector<uint32_t> ids;

protected:
    void DoWork() override
    {
        for (int i = 0; i < 2000; ++i)
            ids.push_back(StaticState::GetNextId());
    }
};

TEST(StaticStateServiceTest, IdsStartAtOneAndNeverRepeatAcrossThreads)
{
    ScopedStaticState state;
    // Uses up id 1, so the six takers should receive exactly 2 to 12001.
    EXPECT_EQ(StaticState::GetNextId(), 1u);
    std::vector<IdTaker> takers(6);
    // All takers start before the first Join, so that their calls can overlap.
    for (IdTaker& taker : takers)
        taker.Start();
    for (IdTaker& taker : takers)
        taker.Join();
    std::vector<uint32_t> all;
    for (IdTaker const& taker : takers) {
        // Ids rise within one thread, though the ids of different threads may interleave. Equal
        // neighbours would pass here and are caught by the exact comparison below.
        EXPECT_TRUE(std::is_sorted(taker.ids.begin(), taker.ids.end()));
        all.insert(all.end(), taker.ids.begin(), taker.ids.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), takers.size() * 2000);
    // After sorting, position i must hold i + 2: the first is 2 and the last, at 11999, is 12001.
    // A repeated id or a skipped one shifts the values and fails at that point.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i + 2) << "duplicate or gap";

    // A new state counts from 1 again.
    ScopedStaticState next;
    // The first state is still in scope, but calls go to the one constructed last.
    EXPECT_EQ(StaticState::GetNextId(), 1u);
}

TEST(StaticStateServiceTest, TestFlags)
{
    // One lookup: the name asked for, the whole flag text expected back, and the part after the
    // first "=" in that text.
    struct Query
    {
        char const* name;
        std::optional<std::string> flag; // nullopt: no such flag (a null String)
        std::string value;
    };
    // Texts are set in the order listed, then every query runs against the result. After "A=1" and
    // "A=2" only "A=2" is left. The query "A=anything" is cut at its "=" and finds the same flag,
    // while "AB" does not match "A". For "S=x=y" the value is "x=y", since only the first "="
    // separates.
    struct Case
    {
        std::vector<char const*> set;
        std::vector<Query> queries;
    } const cases[] = {
        {{"A=1", "A=2"}, {{"A", "A=2", "2"}, {"AB", std::nullopt, ""}, {"A=anything", "A=2", "2"}}},
        {{"A", "AB=3"}, {{"A", "A", ""}, {"AB", "AB=3", "3"}, {"ABC", std::nullopt, ""}, {"B", std::nullopt, ""}}},
        // A name alone replaces the valued flag, and the other way round.
        {{"VX-1000=5", "VX-1000"}, {{"VX-1000", "VX-1000", ""}}},
        {{"S", "S=x=y"}, {{"S", "S=x=y", "x=y"}}},
        {{"E="}, {{"E", "E=", ""}}},
        // A text starting with "=" is a name of its own.
        {{"=z"}, {{"=z", "=z", ""}, {"z", std::nullopt, ""}}},
        {{}, {{"StrelvoVerbose", std::nullopt, ""}}},
    };
    for (Case const& c : cases) {
        // A new state for each case keeps flags from carrying over to the next.
        ScopedStaticState state;
        std::vector<std::string> logged;
        // Each call is expected to log its text, including one that replaces an earlier flag.
        for (char const* text : c.set) {
            StaticState::SetTestFlag(StaticString(text));
            logged.push_back(std::string("[INFO ] Setting test flag: ") + text);
        }
        std::vector<std::string> texts = state.Trace().Texts();
        for (std::string const& line : logged)
            EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
        for (Query const& q : c.queries) {
            SCOPED_TRACE(std::string("query ") + q.name);
            String const& flag = StaticState::GetTestFlag(StaticString(q.name));
            if (q.flag) {
                ASSERT_FALSE(flag.IsNull());
                EXPECT_EQ(Qorva::Test::Text(flag), *q.flag);
            } else {
                EXPECT_TRUE(flag.IsNull());
            }
            EXPECT_EQ(StaticState::IsTestFlagSet(StaticString(q.name)), q.flag.has_value());
            String value = StaticState::GetTestFlagValue(StaticString(q.name));
            // The value is never null, even for a flag that is not set. A missing flag, "A" and
            // "E=" therefore all give an empty value, and only GetTestFlag or IsTestFlagSet tells
            // the first from the others.
            EXPECT_FALSE(value.IsNull());
            EXPECT_EQ(Qorva::Test::Text(value), q.value);
        }
    }
}

TEST(StaticStateServiceTest, NoRawIsOffUntilSet)
{
    ScopedStaticState state;
    EXPECT_FALSE(StaticState::GetNoRaw());
    StaticState::SetNoRawOn();
    EXPECT_TRUE(StaticState::GetNoRaw());
}

// Keeps just the address of the tag, for comparison. It holds no reference, so something else must
// keep the tag alive.
class MetaTagTaker : public Thread
{
public:
    OstivMetaTag* seen = nullptr;

protected:
    void DoWork() override { seen = StaticState::GetMetaTag().ptr(); }
};

TEST(StaticStateServiceTest, HandedInMetaTagIsEveryCallersTag)
{
    // The seam the TLS tests use: a tag they filled, never loaded from a file.
    OstivMetaTag* tag = new OstivMetaTag();
    // Takes ownership of the tag; the raw pointer remains for comparing addresses.
    Shared<OstivMetaTag> holder(tag);
    StateWith state(Shared<ITrace>(new CapturingTrace()), holder);
    EXPECT_EQ(StaticState::GetMetaTag().ptr(), tag);
    std::vector<MetaTagTaker> takers(4);
    for (MetaTagTaker& taker : takers)
        taker.Start();
    for (MetaTagTaker& taker : takers) {
        taker.Join();
        EXPECT_EQ(taker.seen, tag);
    }
    // Still empty after all the calls, so nothing was loaded into the tag on the way.
    EXPECT_FALSE(tag->_serverCertificateChain);
}

// The loaders live above this layer; the state reaches them only through the registered
// factory, which gets the metafile switch's value, and keeps nothing from a factory that throws.
struct RecordingFactory
{
    // The members are static because the state is given a plain function, which cannot carry data
    // of its own. Their contents outlast a test, so a user must reset them first.
    static std::vector<std::string> paths;
    static bool fail;
    static Shared<OstivMetaTag> Make(IString const& metaFile)
    {
        // Recorded before the possible throw, so refused calls are counted too. A null path is
        // written as "<null>" to keep it apart from an empty one.
        paths.push_back(metaFile.IsNull() ? std::string("<null>") : std::string(metaFile.GetPtr(), metaFile.GetLength()));
        if (fail)
            throw RuntimeException("factory refused");
        return Shared<OstivMetaTag>(new OstivMetaTag());
    }
};
std::vector<std::string> RecordingFactory::paths;
bool RecordingFactory::fail = false;

TEST(StaticStateServiceTest, MetaTagComesFromTheRegisteredFactoryOnce)
{
    ScopedStaticState state;
    // Sets the path and the factory directly on the state, in place of a command line switch and a
    // registration.
    state.State()->_metaFile = String("conf/meta.xml");
    state.State()->_makeMetaTag = &RecordingFactory::Make;
    RecordingFactory::paths.clear();

    RecordingFactory::fail = true;
    EXPECT_THROW(StaticState::GetMetaTag(), RuntimeException);
    RecordingFactory::fail = false;
    Shared<OstivMetaTag> first = StaticState::GetMetaTag();
    Shared<OstivMetaTag> second = StaticState::GetMetaTag();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.ptr(), second.ptr());
    // Three calls reached the factory twice. The first threw and left nothing behind, the second
    // ran the factory again and its tag was kept, and the third was answered with that tag.
    EXPECT_EQ(RecordingFactory::paths, (std::vector<std::string>{"conf/meta.xml", "conf/meta.xml"}));
}

using Qorva::Test::TextOrNull;

TEST(StaticStateServiceTest, PlatformDescribesTheCollector)
{
    // The next check needs the case without a state, so a state left by an earlier test stops this
    // one.
    ASSERT_FALSE(StaticState::Initialized());
    EXPECT_EQ(TextOrNull(StaticState::Platform()._collector), "-");
    struct Case
    {
        char const* version;
        char const* collector;
    } const cases[] = {{"1.0", "Test Collector v1.0"}, {"", "Test Collector v.40"}};
    for (Case const& c : cases) {
        Shared<ITrace> logger(new CapturingTrace());
        Shared<StaticState> state = StaticState::Construct(
            StaticStateConfig(logger, Shared<OstivMetaTag>(), String("Test Collector"), String(c.version), String("")));
        EXPECT_EQ(TextOrNull(StaticState::Platform()._collector), c.collector);
        // The same object as the state's own, not a copy of it.
        EXPECT_EQ(&StaticState::Platform(), state->_platform.get());
        EXPECT_EQ(TextOrNull(StaticState::Platform()._platform), "linux");
        // Both references must go before the next case, and before the check after the loop that
        // Platform() still answers without a state.
        Context::SetStaticState(Shared<StaticState>());
        state.reset();
    }
    EXPECT_EQ(TextOrNull(StaticState::Platform()._collector), "-");
}

// Puts back LANG and the current table.
class StaticStateLanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _table = Strings::Table;
        // Copied into a string because a later setenv may invalidate the pointer from getenv. An
        // empty optional records that LANG was not set at all, which differs from being set to an
        // empty text.
        if (char const* lang = std::getenv("LANG"))
            _lang = lang;
    }
    // GoogleTest runs this even when an ASSERT ends the test body early, so later tests find the
    // table and LANG as they were.
    void TearDown() override
    {
        Strings::Table = _table;
        if (_lang)
            setenv("LANG", _lang->c_str(), 1);
        else
            unsetenv("LANG");
    }

private:
    StaticString const* _table = nullptr;
    std::optional<std::string> _lang;
};

// Both the table and LANG belong to the whole process, so each case sets both before it constructs
// a state. The log is then checked for exactly the version line and, where the case names one, the
// language line.
TEST_F(StaticStateLanguageTest, TableChosenAtConstruction)
{
    struct Case
    {
        char const* lang; // null: unset
        char const* override;
        StaticString const* expected;
        // Expected second log line; null means that nothing follows the version line.
        char const* line;
    } const cases[] = {
        {"de_DE.UTF-8", "", LANG_de, "[INFO ] Language set to German."},
        {"pt_BR.UTF-8", "", LANG_br, "[INFO ] Language set to Portuguese."},
        {nullptr, "", LANG_en, "[ERROR] No LANG environment variable set.  Defaulting to english."},
        {"C.UTF-8", "", LANG_en, "[ERROR] Language C.UTF-8 not supported.  Defaulting to english."},
        // The override wins over LANG.
        {"de_DE.UTF-8", "ko", LANG_ko, nullptr},
        // An unknown override keeps the table that was current.
        {"de_DE.UTF-8", "xx", LANG_it, "[ERROR] Language xx not supported."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " / " + c.override);
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        // No LANG value or known override in the cases selects Italian, so finding LANG_it
        // afterwards shows that construction left the table alone.
        Strings::Table = LANG_it;
        // The raw pointer is only for reading the texts. Ownership passes to the Shared handed to
        // the state, so use it only while that state is in scope.
        CapturingTrace* trace = new CapturingTrace();
        StateWith state{Shared<ITrace>(trace), Shared<OstivMetaTag>(), c.override};
        EXPECT_EQ(Strings::Table, c.expected);
        std::vector<std::string> texts = trace->Texts();
        ASSERT_FALSE(texts.empty());
        // The language line, if any, follows the version line.
        EXPECT_EQ(texts.front(), "[INFO ] Test Collector version 1.0");
        if (c.line) {
            // Stops the test before texts[1] could read past the end.
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[1], c.line);
        } else {
            EXPECT_EQ(texts.size(), 1u);
        }
    }
}

// Logs through both routes and throws on a thread other than the one that built the state.
class LateLogger : public Thread
{
public:
    bool quiet = false;

protected:
    void DoWork() override
    {
        try {
            XTrace::Error("from a thread");
            StaticState::Logger()->Error("from a thread");
            try {
                throw RuntimeException("thrown on a thread");
            } catch (RuntimeException const&) {
            }
            // Reached only if both log calls returned and the exception arrived as a
            // RuntimeException. Anything else lands in the outer catch and leaves quiet false,
            // which the test reads after Join.
            quiet = true;
        } catch (...) {
        }
    }
};

TEST(StaticStateTeardownTest, LoggerDestroyedBeforeTheState)
{
    // The program's entry once destroyed the logger with reset_value while the state lived on.
    struct Case
    {
        char const* what;
        bool destroyLogger; // false: the state is made without a logger at all
    } const cases[] = {{"logger destroyed", true}, {"no logger given", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Shared<ITrace> logger;
        if (c.destroyLogger)
            logger = Shared<ITrace>(new CapturingTrace());
        StateWith state(logger);
        // Destroys the logger object itself, although the state was given its own reference to it.
        // Simply dropping this reference would not produce the situation being tested.
        if (c.destroyLogger)
            logger.reset_value(nullptr);
        // Without a current state, the checks below would exercise a different path.
        ASSERT_TRUE(StaticState::Initialized());

        // Logger() must still hand out something that can be called, whether the logger was
        // destroyed or never given.
        EXPECT_TRUE(StaticState::Logger().valid());
        EXPECT_NO_THROW(StaticState::Logger()->Error("nowhere"));
        EXPECT_NO_THROW(XTrace::Error("nowhere"));
        EXPECT_NO_THROW(XTrace::Warn("nowhere {0}", format_arguments(1)));
        try {
            throw RuntimeException("still thrown");
        } catch (RuntimeException const& e) {
            EXPECT_EQ(e.getMessage().std_str(), "still thrown");
        }
        try {
            QORVA_CHECK_PTR(static_cast<void*>(nullptr));
            ADD_FAILURE() << "check passed";
        } catch (NullPtrException const& e) {
            // The message of a failed pointer check is the source text of the checked expression.
            EXPECT_EQ(e.getMessage().std_str(), "static_cast<void*>(nullptr)");
        }
        // The rest of the state still serves.
        EXPECT_EQ(StaticState::GetNextId(), 1u);
        StaticState::SetTestFlag(StaticString("A=1"));
        EXPECT_TRUE(StaticState::IsTestFlagSet(StaticString("A")));

        // Runs while the state is still in place, and is joined before the case's scope takes it
        // away.
        LateLogger thread;
        thread.Start();
        thread.Join();
        EXPECT_TRUE(thread.quiet);
    }
}

} // namespace
