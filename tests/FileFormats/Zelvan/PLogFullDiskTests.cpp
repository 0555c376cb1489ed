// A full disk under the writer: a forked child makes its own mount namespace, mounts a 1 MiB
// tmpfs over a folder and runs a real session against it. The parent sees only the child's
// verdict; the mount goes with the child. Each test forks before this program starts any thread.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Core/Framework/StaticState.h"
#include "Core/IO/RunTempFiles.h"
#include "Support/DescriptorShortage.h"
#include "Support/ForkedVerdict.h"
#include "Support/TestKeys.h"
#include "Support/TestFiles.h"

#include "PLogTestSupport.h"

namespace Qorva::Test {
namespace {

std::string const OneMachine = R"({"servers":[{"name":"solo","protocol":"linux","operatingSystem":"Linux 6.1"}]})";
// About 2 MiB of entries that compress poorly: more than the tmpfs holds in any form.
int const EntryCount = 5000;

bool WriteText(std::string const& path, std::string const& text)
{
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In the child: a private mount namespace with a tmpfs of `megabytes` (1 MiB unless said) over
// `folder`; "" or what failed.
std::string MountSmallTmpfs(std::string const& folder, int megabytes = 1)
{
    if (geteuid() == 0)
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return SystemError("unshare(CLONE_NEWNS)");
    }
    else
    {
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return SystemError("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return SystemError("mapping the user namespace");
    }
    // Shared propagation would carry the tmpfs into the host's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return SystemError("making / private");
    std::string const size = "size=" + std::to_string(megabytes) + "m";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        return SystemError("mounting the tmpfs");
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        return SystemError("statvfs");
    uint64_t held = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    if (held == 0 || held > (uint64_t{1} << 20) * static_cast<uint64_t>(megabytes))
        return "the tmpfs holds " + std::to_string(held) + " bytes";
    return "";
}

// Entry lines of pseudo-random letters, so that the log is about as large as the entries.
std::string NoisyEntry(uint32_t& seed)
{
    static char const letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "<macentry machine=\"1\" noise=\"";
    for (int i = 0; i < 400; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        text.push_back(letters[(seed >> 16) & 63]);
    }
    return text + "\"/>";
}

std::vector<std::string> FolderNames(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The visible names the session's two files are kept under for a log of that name.
std::vector<std::string> KeptNames(std::string const& log)
{
    return {log + ".entries.xml", log + ".machines-and-devices.xml"};
}

// Collects what went wrong in the child.
struct Verdict
{
    std::string text;
    void Check(bool condition, std::string const& what)
    {
        if (!condition)
            text += what + "\n";
    }
};

std::string KeptLine(ScopedStaticState& state, std::string const& folder)
{
    for (std::string const& line : state.Trace().Texts())
        if (line.find("The collected entries are kept in '" + folder) != std::string::npos)
            return line;
    return "";
}

// Begins the session with its temporary files in `temp` and hands it three entries; true once the
// writer has written them.
bool BeginWithThreeEntries(PLogSession& session, TestCollector& collector, std::string const& temp)
{
    StaticState::Instance()->_tempDirectory.Copy(String(temp));
    session.SetRecords(0, 1);
    session.Begin();
    for (int i = 1; i <= 3; ++i)
        session.Entry(EntryLine(i));
    return collector.PumpUntil([&] { return session.writer->_entryCount.load() == 3; });
}

// Runs one session in a child whose `mountPoint` is a 1 MiB tmpfs; the session's machine has disk
// entries and the session has not begun. The checks' failures come back, "" when all held.
std::string SessionOnTmpfs(std::string const& mountPoint,
                           std::function<void(PLogSession&, ScopedStaticState&, Verdict&)> const& run)
{
    return InChild([&]() -> std::string {
        std::string mounted = MountSmallTmpfs(mountPoint);
        if (!mounted.empty())
            return "setup failed: " + mounted;
        Verdict result;
        ScopedStaticState state;
        StopsWorkersFirst<TestCollector> collector;
        {
            PLogSession session(collector, OneMachine);
            session.SetRecords(0, 1);
            run(session, state, result);
        }
        return result.text;
    });
}

void PostNoisyEntries(PLogSession& session, uint32_t seed)
{
    for (int i = 0; i < EntryCount; ++i)
        session.Entry(NoisyEntry(seed));
}

// The disk holding the log fills up: neither the log nor its copy appears, nothing half-written
// stays, and the session's data is kept in the temporary folder; in either format, with or
// without the copy (which is written first).
TEST(PLogFullDiskTest, AFullOutputDiskLeavesNoFileAndKeepsTheData)
{
    struct Case
    {
        char const* name;
        bool encrypted;
        bool copy;
    };
    Case const cases[] = {{"plain with its copy", false, true}, {"plain", false, false}, {"encrypted", true, false}};
    TestKeys::Pair const& pair = TestKeys::Get().Bits(2048);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryDirectory mountPoint("plog-tmpfs");
        std::string verdict =
            SessionOnTmpfs(mountPoint.Path(), [&](PLogSession& session, ScopedStaticState& state, Verdict& result) {
                if (c.encrypted)
                {
                    LoadPublicKey(session.key, pair.publicPem);
                    session.writer->_rsaKey = &session.key;
                }
                session.Begin();
                PostNoisyEntries(session, 7);
                int status = session.Build(mountPoint.Path() + "/full.qorva", c.copy);
                result.Check(status != 0, "the build reported success");
                result.Check(FolderNames(mountPoint.Path()).empty(), "files were left on the full disk");
                result.Check(state.Trace().Contains("failed with error 28 (No space left on device)."),
                             "no Error line names the full disk");
                // The full disk cannot take them either: they are kept in their own folder.
                std::string const log = c.encrypted ? "full.zelvan" : "full.qorva";
                result.Check(FolderNames(session.temp.Path()) == KeptNames(log),
                             "the session files were not kept under visible names");
                result.Check(!KeptLine(state, session.temp.Path()).empty(), "the kept files were not logged");
            });
        EXPECT_EQ(verdict, "");
    }
}

// Fills the file system holding `folder` and then frees `room` bytes of it again; "" or what failed.
std::string FillLeaving(std::string const& folder, off_t room)
{
    std::string const filler = folder + "/filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemError("creating the filler");
    std::string const block(65536, 'x');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
        size += n;
    bool const freed = size >= room && ::ftruncate(fd, size - room) == 0;
    ::close(fd);
    return freed ? "" : "the filler could not leave " + std::to_string(room) + " bytes";
}

std::string WholeFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Posts the noisy entries; what the writer is to store of them, in order.
std::string PostNoisyEntriesKept(PLogSession& session, uint32_t seed, int count = EntryCount)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        std::string const entry = NoisyEntry(seed);
        all += entry + "\n";
        session.Entry(entry);
    }
    return all;
}

// The temporary folder fills up, in the middle of an entry, and no other folder can take the
// entries (there is none, or the log's is on the same full disk): the owner hears of it once,
// every entry is held in memory, and what ends the session (a Cancel, a build that fails for want
// of room) keeps them all, whole and in order, written out in the system's temporary folder since
// the full disk cannot take the rest. With too little memory allowed for held entries, storing
// fails, said with the limit, and still none taken is lost. With no folder at all to take the
// rest, the kept file ends at a whole entry and the entries it lacks are said.
TEST(PLogFullDiskTest, AFullTemporaryDiskWithNoOtherFolderHoldsEveryEntryAndKeepsThemAll)
{
    struct Case
    {
        char const* name;
        size_t budget;
        bool fails;
        // The log is to go in a folder on the full disk, and is built.
        bool built;
        // The system's temporary folder is on the full disk too.
        bool nowhere;
    } const cases[] = {
        {"no log's folder, memory enough", PLogWriter::DefaultHeldEntriesBudget, false, false, false},
        {"no log's folder, memory for 256 KiB of entries", 256 * 1024, true, false, false},
        {"the log's folder on the full disk", PLogWriter::DefaultHeldEntriesBudget, false, true, false},
        {"the system's temporary folder on the full disk", PLogWriter::DefaultHeldEntriesBudget, false, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory mountPoint("plog-tmpfs");
        TemporaryDirectory system("plog-system");
        std::string verdict =
            SessionOnTmpfs(mountPoint.Path(), [&](PLogSession& session, ScopedStaticState& state, Verdict& result) {
                ::setenv("TMPDIR", c.nowhere ? mountPoint.Path().c_str() : system.Path().c_str(), 1);
                StaticState::Instance()->_tempDirectory.Copy(String(mountPoint.Path()));
                std::string const logs = mountPoint.Path() + "/logs";
                std::string const log = logs + "/cc.qorva";
                if (c.built) {
                    result.Check(::mkdir(logs.c_str(), 0700) == 0, SystemError("mkdir"));
                    session.writer->_keepBeside = String(log);
                }
                session.writer->_heldEntriesBudget = c.budget;
                session.Begin();
                std::string const all = PostNoisyEntriesKept(session, 11);
                result.Check(session.collector.PumpUntil(
                                 [&] { return session.writer->_entryCount.load() == EntryCount; }),
                             "the writer took " + std::to_string(session.writer->_entryCount.load()) + " entries");
                if (c.built)
                    result.Check(session.Build(log) != 0, "the build reported success");
                else
                    session.CancelAndWait();
                int const reports = session.collector.Count("OnPLogWriterError");
                result.Check(reports == (c.fails ? 2 : 1), "OnPLogWriterError came " + std::to_string(reports) + " times");
                result.Check(session.writer->StoringFailed() == c.fails, "storing failed is wrong");
                PLogWriter::Detour const detour = session.writer->TakeDetour();
                result.Check(detour.from == mountPoint.Path() && detour.error == ENOSPC && detour.to.empty(),
                             "the detour is said from '" + detour.from + "' for " + std::to_string(detour.error) +
                                 " to '" + detour.to + "'");
                std::string const said = session.writer->_failure.Text();
                result.Check(!c.fails || said.find("No space left on device (errno: 28); the disk is full; the "
                                                   "262144 bytes of memory for the entries that wait for room are "
                                                   "used up") != std::string::npos,
                             "the failure is said as: " + said);
                PLogKeptData const& kept = session.writer->_kept;
                std::string const keptAt = (c.nowhere ? mountPoint.Path() : system.Path()) +
                                           (c.built ? "/cc.qorva.entries.xml" : "/Brenvale_session.entries.xml");
                result.Check(kept.entries.path == keptAt, "the entries are said to be in " + kept.entries.path);
                std::string const text = WholeFile(keptAt);
                if (c.nowhere) {
                    size_t const whole = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
                    result.Check(!text.empty() && text.back() == '\n' && all.compare(0, text.size(), text) == 0,
                                 "the kept entries do not end at a whole entry: " +
                                     text.substr(text.size() > 40 ? text.size() - 40 : 0));
                    result.Check(kept.entriesMissing == "the last " + std::to_string(EntryCount - whole) +
                                                            " collected entries, which no folder could take (No "
                                                            "space left on device (errno: 28); the disk is full)",
                                 "the missing entries are said as: " + kept.entriesMissing);
                    return;
                }
                result.Check(kept.entriesMissing.empty(), "entries are said missing: " + kept.entriesMissing);
                result.Check(text == all, "the kept entries are " + std::to_string(text.size()) + " bytes of the " +
                                              std::to_string(all.size()) + " taken");
                // The part on the full disk went once the whole was written out.
                std::vector<std::string> left = FolderNames(mountPoint.Path());
                if (c.built)
                    for (std::string const& name : FolderNames(logs))
                        left.push_back(name);
                for (std::string const& name : left)
                    result.Check(name.find("entries.xml") == std::string::npos && name != "cc.qorva",
                                 "the full disk holds " + name);
                result.Check(state.Trace().Contains("they are held in memory."), "the holding was not logged");
            });
        EXPECT_EQ(verdict, "");
    }
}

// A temporary folder that fills up in the middle of a session loses nothing: the session goes on,
// its entries carried to the log's folder or, while that is full as well, held in memory and
// written once a folder has room, and its log holds the very entries of a run that had room. The
// owner hears of it once, and the full folder keeps no file of the session's entries.
TEST(PLogFullDiskTest, ATemporaryFolderThatFillsMidSessionMakesTheLogOfARunWithRoom)
{
    enum Room
    {
        LogFolderHasRoom,
        LogFolderFullUntilTheEnd,
        TemporaryFolderFreedMidSession,
    };
    struct Case
    {
        char const* name;
        Room room;
        // Where the entries go once the temporary folder refuses them ("" in memory).
        bool toTheLogsFolder;
    } const cases[] = {
        {"the log's folder has room", LogFolderHasRoom, true},
        {"the log's folder full until the build", LogFolderFullUntilTheEnd, false},
        {"the temporary folder freed during the session", TemporaryFolderFreedMidSession, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root("plog-fills");
        std::string const temp = root.File("temp");
        std::string const logs = root.File("logs");
        std::string const roomy = root.File("roomy");
        for (std::string const& folder : {temp, logs, roomy})
            std::filesystem::create_directory(folder);
        std::string verdict = InChild([&]() -> std::string {
            // The log's folder, where it can fill, holds the log and the build's files with it.
            std::string mounted = MountSmallTmpfs(temp);
            if (mounted.empty() && c.room != LogFolderHasRoom)
                mounted = MountSmallTmpfs(logs, 4);
            if (!mounted.empty())
                return "setup failed: " + mounted;
            Verdict result;
            ScopedStaticState state;
            StopsWorkersFirst<TestCollector> collector;
            // The entries a run posts: more than the temporary folder holds or, where both folders
            // fill, more than the third of it left free first, and then some more.
            int const first = c.room == LogFolderHasRoom ? EntryCount : 800;
            int const second = c.room == LogFolderHasRoom ? 0 : 400;
            auto run = [&](std::string const& folder, std::string const& log, bool fills) -> std::string {
                PLogSession session(collector, OneMachine);
                session.SetRecords(0, 1);
                StaticState::Instance()->_tempDirectory.Copy(String(folder));
                session.writer->_keepBeside = String(log);
                session.Begin();
                if (fills && c.room != LogFolderHasRoom) {
                    // The log's folder is full before the temporary one, which then keeps no more
                    // than its third.
                    std::string const filled = FillLeaving(logs, 0);
                    std::string const third = filled.empty() ? FillLeaving(temp, 128 * 1024) : filled;
                    if (!third.empty())
                        return third;
                }
                uint32_t seed = 3;
                PostNoisyEntriesKept(session, seed, first);
                if (!collector.PumpUntil([&] { return session.writer->_entryCount.load() == first; }))
                    return "the first entries were not taken";
                if (fills && c.room == TemporaryFolderFreedMidSession)
                    ::unlink((temp + "/filler").c_str());
                PostNoisyEntriesKept(session, seed + 1, second);
                if (!collector.PumpUntil([&] { return session.writer->_entryCount.load() == first + second; }))
                    return "the later entries were not taken";
                if (fills) {
                    int const reports = collector.Count("OnPLogWriterError");
                    result.Check(reports == 1, "OnPLogWriterError came " + std::to_string(reports) + " times");
                    PLogWriter::Detour const detour = session.writer->TakeDetour();
                    result.Check(detour.from == temp && detour.error == ENOSPC &&
                                     detour.to == (c.toTheLogsFolder ? logs : std::string()),
                                 "the detour is said from '" + detour.from + "' for " +
                                     std::to_string(detour.error) + " to '" + detour.to + "'");
                    // Held until then, the entries went into the freed temporary folder.
                    if (c.room == TemporaryFolderFreedMidSession)
                        result.Check(state.Trace().Contains("The entries held in memory are written in '" + temp),
                                     "the held entries were not written once the folder had room");
                    ::unlink((logs + "/filler").c_str());
                }
                int const status = session.Build(log);
                if (status != 0)
                    return "the build failed: " + session.writer->_failure.Text();
                if (session.writer->StoringFailed() || session.writer->_kept.asked)
                    return std::string("the session's data were kept beside a log that was made");
                return std::string();
            };
            std::string const roomyLog = roomy + "/cc.qorva";
            std::string const log = logs + "/cc.qorva";
            std::string const withRoom = run(roomy, roomyLog, false);
            if (!withRoom.empty())
                return "the run with room: " + withRoom;
            std::string const filling = run(temp, log, true);
            if (!filling.empty())
                return result.text + "the run that fills: " + filling;
            RunTempFiles::DeleteAll();
            result.Check(TemporaryFilesIn(temp).empty(), "hidden files are left in the temporary folder");
            result.Check(FolderNames(logs) == std::vector<std::string>{"cc.qorva"},
                         "the log's folder holds more than the log");
            LogSummary const expected = ReadLog(roomyLog);
            LogSummary const made = ReadLog(log);
            result.Check(expected.All("entry").size() == static_cast<size_t>(first + second),
                         "the run with room holds " + std::to_string(expected.All("entry").size()) + " entries");
            result.Check(made.All("entry") == expected.All("entry"),
                         "the log holds " + std::to_string(made.All("entry").size()) + " entries, not those of the "
                         "run with room");
            return result.text;
        });
        EXPECT_EQ(verdict, "");
    }
}

// Each cause that keeps the log from being made at the end of a session: the writer keeps its
// first system error, in words that name it, and keeps the session's data under visible names,
// beside the log when its folder can take them, else in the temporary folder; they are still
// there once the run's temporary files are removed, as at the program's exit. The tmpfs holds
// a "temp" and a "logs" folder.
TEST(PLogFinalisationTest, EachCauseKeepsTheDataAndNamesIt)
{
    enum Cause
    {
        Descriptors,
        FullDisk,
        ReadOnlyFolder,
        FolderRemoved
    };
    struct Case
    {
        char const* name;
        Cause cause;
        // The temporary files share the log's folder.
        bool oneFolder;
        std::string said;
        bool besideTheLog;
    };
    Case const cases[] = {
        {"out of descriptors", Descriptors, true,
         "Too many open files (errno: 24); the open-file limit (ulimit -n) is ", true},
        {"a full disk", FullDisk, true, "No space left on device (errno: 28); the disk is full", true},
        {"a read-only folder", ReadOnlyFolder, false, "Read-only file system (errno: 30)", false},
        {"the folder removed", FolderRemoved, false, "No such file or directory (errno: 2)", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cause == Descriptors && SanitizersNeedDescriptors)
            continue;
        TemporaryDirectory mountPoint("plog-tmpfs");
        std::string verdict = InChild([&]() -> std::string {
            std::string mounted = MountSmallTmpfs(mountPoint.Path());
            if (!mounted.empty())
                return "setup failed: " + mounted;
            std::string const temp = mountPoint.Path() + "/temp";
            std::string const logs = c.oneFolder ? temp : mountPoint.Path() + "/logs";
            if (::mkdir(temp.c_str(), 0700) != 0 || (!c.oneFolder && ::mkdir(logs.c_str(), 0700) != 0))
                return SystemError("mkdir");
            if (c.cause == ReadOnlyFolder &&
                (::mount(logs.c_str(), logs.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, logs.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
                return SystemError("making the log folder read-only");
            Verdict result;
            ScopedStaticState state;
            StopsWorkersFirst<TestCollector> collector;
            std::string const log = logs + "/cc.qorva";
            {
                PLogSession session(collector, OneMachine);
                // The inventory and the entries are on disk before the cause comes.
                if (!BeginWithThreeEntries(session, collector, temp))
                    return std::string("the entries were not written");
                if (c.cause == FolderRemoved && ::rmdir(logs.c_str()) != 0)
                    return SystemError("rmdir");
                if (c.cause == FullDisk) {
                    int fd = ::open((mountPoint.Path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                    std::string const block(65536, 'x');
                    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
                    ::close(fd);
                }
                int status;
                {
                    std::unique_ptr<DescriptorShortage> shortage;
                    // The descriptors the session held for its log's build were taken meanwhile too.
                    if (c.cause == Descriptors)
                        shortage = std::make_unique<DescriptorShortage>(DescriptorShortage::EvenOfWhatCloses{});
                    status = session.Build(log);
                }
                result.Check(status != 0, "the build reported success");
                std::string const said = session.writer->_failure.Text();
                result.Check(said.find(c.said) != std::string::npos, "the cause is said as: " + said);
                std::string const gone = session.writer->_failure.GoneFolder();
                result.Check(gone == (c.cause == FolderRemoved ? logs : std::string()), "the folder gone is " + gone);
                std::string const keptIn = c.besideTheLog ? logs : temp;
                PLogKeptData const& kept = session.writer->_kept;
                result.Check(kept.entries.path == keptIn + "/" + KeptNames("cc.qorva")[0],
                             "the entries are said to be in " + kept.entries.path);
                result.Check(kept.inventory.path == keptIn + "/" + KeptNames("cc.qorva")[1],
                             "the machines and devices are said to be in " + kept.inventory.path);
            }
            RunTempFiles::DeleteAll();
            std::string const keptIn = c.besideTheLog ? logs : temp;
            result.Check(TemporaryFilesIn(temp).empty(), "hidden files are left");
            result.Check(::access(log.c_str(), F_OK) != 0, "a log was left");
            std::ifstream entries(keptIn + "/" + KeptNames("cc.qorva")[0]);
            std::string const text((std::istreambuf_iterator<char>(entries)), std::istreambuf_iterator<char>());
            result.Check(text.find(EntryLine(3)) != std::string::npos, "the kept entries lack the last one: " + text);
            std::ifstream inventory(keptIn + "/" + KeptNames("cc.qorva")[1]);
            std::string const blocks((std::istreambuf_iterator<char>(inventory)), std::istreambuf_iterator<char>());
            result.Check(blocks.find("<machines>") == 0, "the kept machines and devices are: " + blocks);
            return result.text;
        });
        EXPECT_EQ(verdict, "");
    }
}

// The folder of the session's temporary files removed during the session, its files still held
// open: the log is made from them in its own folder, in either format; with the log's folder
// removed as well, each file is written out from its descriptor into the system's temporary
// folder ($TMPDIR), whole and readable by its owner only, and is still there once the run's
// temporary files are removed, as at the program's exit.
TEST(PLogFinalisationTest, AGoneTemporaryFolderLosesNothingTheWriterHoldsOpen)
{
    struct Case
    {
        char const* name;
        bool encrypted;
        bool logFolderGone;
    };
    Case const cases[] = {
        {"plain", false, false},
        {"encrypted", true, false},
        {"the log's folder gone too", false, true},
    };
    TestKeys::Pair const& pair = TestKeys::Get().Bits(2048);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root("plog-gone");
        std::string const temp = root.File("temp");
        std::string const logs = root.File("logs");
        std::string const system = root.File("system");
        for (std::string const& folder : {temp, logs, system})
            std::filesystem::create_directory(folder);
        std::string verdict = InChild([&]() -> std::string {
            ::setenv("TMPDIR", system.c_str(), 1);
            Verdict result;
            ScopedStaticState state;
            StopsWorkersFirst<TestCollector> collector;
            std::string const log = logs + (c.encrypted ? "/cc.zelvan" : "/cc.qorva");
            {
                PLogSession session(collector, OneMachine);
                if (c.encrypted) {
                    LoadPublicKey(session.key, pair.publicPem);
                    session.writer->_rsaKey = &session.key;
                }
                if (!BeginWithThreeEntries(session, collector, temp))
                    return std::string("the entries were not written");
                std::filesystem::remove_all(temp);
                if (c.logFolderGone)
                    std::filesystem::remove_all(logs);
                int const status = session.Build(log);
                PLogKeptData const& kept = session.writer->_kept;
                if (!c.logFolderGone) {
                    result.Check(status == 0, "the build failed: " + session.writer->_failure.Text());
                    result.Check(!kept.asked, "data were kept beside a log that was made");
                    LogSummary const summary = ReadLog(log, c.encrypted ? pair.privatePath : "");
                    result.Check(summary.All("entry").size() == 3,
                                 "the log holds " + std::to_string(summary.All("entry").size()) + " entries");
                    result.Check(FolderNames(logs) == std::vector<std::string>{std::filesystem::path(log).filename().string()},
                                 "the log's folder holds more than the log");
                } else {
                    result.Check(status != 0, "the build reported success");
                    result.Check(kept.entries.path == system + "/cc.qorva.entries.xml",
                                 "the entries are said to be in '" + kept.entries.path + "'");
                    result.Check(kept.inventory.path == system + "/cc.qorva.machines-and-devices.xml",
                                 "the machines and devices are said to be in '" + kept.inventory.path + "'");
                }
            }
            RunTempFiles::DeleteAll();
            if (c.logFolderGone) {
                std::ifstream entries(system + "/cc.qorva.entries.xml");
                std::string const text((std::istreambuf_iterator<char>(entries)), std::istreambuf_iterator<char>());
                result.Check(text.find(EntryLine(1)) != std::string::npos &&
                                 text.find(EntryLine(3)) != std::string::npos,
                             "the written-out entries are: " + text);
                std::ifstream inventory(system + "/cc.qorva.machines-and-devices.xml");
                std::string const blocks((std::istreambuf_iterator<char>(inventory)), std::istreambuf_iterator<char>());
                result.Check(blocks.find("<machines>") == 0, "the written-out machines and devices are: " + blocks);
                struct stat info{};
                result.Check(::stat((system + "/cc.qorva.entries.xml").c_str(), &info) == 0 &&
                                 (info.st_mode & 0777) == 0600,
                             "the written-out entries are not the owner's alone");
            }
            return result.text;
        });
        EXPECT_EQ(verdict, "");
    }
}

// The temporary folder cannot take the build's files, for whatever reason: the log's folder takes
// them, the log is whole, and the writer keeps the folder's cause for its owner to name. A full
// temporary folder (a 1 MiB tmpfs over it) hands over the compressed stream it was taking, the
// part written so far included, and the inventory when the build writes it again. The session's
// hidden files that a folder the program may no longer write keeps are listed for the user.
TEST(PLogFinalisationTest, ATemporaryFolderThatCannotTakeTheBuildsFilesHandsThemToTheLogsFolder)
{
    enum Cause
    {
        Removed,
        ReplacedByAFile,
        ALinkToAFolderNotWritable,
        NotWritable,
        FullMidStream,
        FullWithTheInventoryWrittenAgain,
    };
    struct Case
    {
        char const* name;
        Cause cause;
        int error;
        // Noisy entries besides the three: a compressed stream longer than one piece of the pipe.
        int noisy;
        // The session's two hidden files stay in the temporary folder.
        bool leftBehind;
    } const cases[] = {
        {"removed", Removed, ENOENT, 0, false},
        {"replaced by a file", ReplacedByAFile, ENOTDIR, 0, false},
        {"a link to a folder the program cannot write", ALinkToAFolderNotWritable, EACCES, 0, false},
        {"mode 0500 and another owner", NotWritable, EACCES, 0, true},
        {"full in the middle of the compressed stream", FullMidStream, ENOSPC, 1200, false},
        {"full, the inventory written again at the build", FullWithTheInventoryWrittenAgain, ENOSPC, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root("plog-refused");
        std::string const temp = root.File("temp");
        std::string const logs = root.File("logs");
        std::string const other = root.File("other");
        for (std::string const& folder : {temp, logs, other})
            std::filesystem::create_directory(folder);
        // Another owner's folder that only it may write.
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(other.c_str(), 0500), 0);
        bool const full = c.cause == FullMidStream || c.cause == FullWithTheInventoryWrittenAgain;
        std::string verdict = InChild([&]() -> std::string {
            if (full) {
                std::string const mounted = MountSmallTmpfs(temp);
                if (!mounted.empty())
                    return "setup failed: " + mounted;
            }
            std::string const dropped = DropPermissionBypass();
            if (!dropped.empty())
                return dropped;
            Verdict result;
            ScopedStaticState state;
            StopsWorkersFirst<TestCollector> collector;
            std::string const log = logs + "/cc.qorva";
            std::vector<std::string> hidden;
            {
                PLogSession session(collector, OneMachine);
                if (!BeginWithThreeEntries(session, collector, temp))
                    return std::string("the entries were not written");
                uint32_t seed = 5;
                for (int i = 0; i < c.noisy; ++i)
                    session.Entry(NoisyEntry(seed));
                if (!collector.PumpUntil([&] { return session.writer->_entryCount.load() == 3 + c.noisy; }))
                    return std::string("the noisy entries were not written");
                hidden = TemporaryFilesIn(temp);
                switch (c.cause) {
                case Removed: std::filesystem::remove_all(temp); break;
                case ReplacedByAFile:
                    std::filesystem::remove_all(temp);
                    WriteWholeFile(temp, "not a folder");
                    break;
                case ALinkToAFolderNotWritable:
                    std::filesystem::remove_all(temp);
                    std::filesystem::create_directory_symlink(other, temp);
                    break;
                case NotWritable:
                    result.Check(::chown(temp.c_str(), 65534, 65534) == 0 && ::chmod(temp.c_str(), 0500) == 0,
                                 "the folder was not given away");
                    break;
                case FullMidStream: {
                    // Room for the stream's first piece, not for its second.
                    std::string const filled = FillLeaving(temp, 300 * 1024);
                    if (!filled.empty())
                        return filled;
                    break;
                }
                case FullWithTheInventoryWrittenAgain: {
                    std::string const filled = FillLeaving(temp, 0);
                    if (!filled.empty())
                        return filled;
                    // Renamed since, by a name longer than the pages its old file frees.
                    session.GetMachine(0)._MachineName.CopyStored(String(std::string(20000, 'm')));
                    session.writer->InvalidateMachinesAndDevices();
                    break;
                }
                }
                int const status = session.Build(log);
                result.Check(status == 0, "the build failed: " + session.writer->_failure.Text());
                int const refused = session.writer->_temporaryFolderRefused;
                result.Check(refused == c.error, "the folder's cause is kept as " + std::to_string(refused));
                result.Check(!session.writer->_kept.asked, "data were kept beside a log that was made");
                LogSummary const summary = ReadLog(log, "");
                result.Check(summary.All("entry").size() == static_cast<size_t>(3 + c.noisy),
                             "the log holds " + std::to_string(summary.All("entry").size()) + " entries");
                result.Check(FolderNames(logs) == std::vector<std::string>{"cc.qorva"},
                             "the log's folder holds more than the log");
                std::vector<std::string> listed;
                for (PLogWriter::LeftFile const& left : session.writer->_leftBehind) {
                    listed.push_back(std::filesystem::path(left.path).filename().string());
                    result.Check(left.path == temp + "/" + listed.back() && left.error == EACCES,
                                 "a hidden file is listed as " + left.path + " for error " + std::to_string(left.error));
                }
                std::sort(listed.begin(), listed.end());
                std::sort(hidden.begin(), hidden.end());
                result.Check(hidden.size() == 2, "the session had " + std::to_string(hidden.size()) + " hidden files");
                result.Check(listed == (c.leftBehind ? hidden : std::vector<std::string>()),
                             "the hidden files listed are not the ones left");
                if (full)
                    result.Check(TemporaryFilesIn(temp).empty(), "hidden files are left in the full folder");
                // The stream's first piece went with it.
                if (c.cause == FullMidStream)
                    result.Check(state.Trace().Contains("with the 262144 bytes written before."),
                                 "the stream did not move in its middle");
            }
            RunTempFiles::DeleteAll();
            return result.text;
        });
        EXPECT_EQ(verdict, "");
        // The test's own folders are removed by the suite's root again.
        ::chmod(temp.c_str(), 0700);
    }
}

} // namespace
} // namespace Qorva::Test
