/*
 * Checks File and the helpers around it against real files in a temporary folder, mostly by the
 * returned result, the captured log and what is left on disk. The first tests follow temporary
 * files, which File deletes on Close() while _deleteOnClose is set and which the run's own list
 * deletes once that flag is cleared. Later ones cover reading and writing, where buffered and
 * unbuffered files differ in what they support, and failures, which mostly come back as -1 or
 * false with a log line. Some tests change the working directory or a limit of the whole process
 * and put it back before they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Exception.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/RegularFile.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

using Qorva::Test::TextOrNull;

// Uses lstat(), which looks at the link itself, so a symbolic link counts as present even when its
// target is gone.
bool OnDisk(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// "{dir}//.Brenvale_TempFile", 1 to 8 lower-case hex digits, ".", the attempt 0 to 99.
bool IsTempName(std::string const& name, std::string const& directory)
{
    std::string prefix = directory + "//.Brenvale_TempFile";
    if (name.rfind(prefix, 0) != 0)
        return false;
    std::string rest = name.substr(prefix.size());
    // The prefix, with its own dots, is cut off already, so this is the dot between the number and
    // the attempt.
    size_t dot = rest.find('.');
    if (dot == std::string::npos || dot < 1 || dot > 8)
        return false;
    for (size_t i = 0; i < dot; ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i])) && (rest[i] < 'a' || rest[i] > 'f'))
            return false;
    // Numbers are written without leading zeros: "1f.0" is accepted, "0a.1" and "1f.07" are not. A
    // lone 0 is allowed for the attempt but not for the hex number.
    if (rest[0] == '0')
        return false;
    std::string attempt = rest.substr(dot + 1);
    if (attempt.empty() || attempt.size() > 2 || (attempt.size() == 2 && attempt[0] == '0'))
        return false;
    for (char c : attempt)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Each test gets its own static state, whose trace takes the log lines, and its own folder.
// Temporary files go to that folder only after UseTempDirectory().
class FileTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
    TemporaryDirectory _dir{"file"};

    // Searches what was captured since the last Clear(), so a test that expects the same message
    // twice has to clear in between.
    bool Logged(std::string const& part) { return _state.Trace().Contains(part); }
    void UseTempDirectory() { _state.State()->_tempDirectory.Copy(_dir.Path().c_str()); }
};

TEST_F(FileTest, TemporaryNamesAreHiddenAndRandom)
{
    String name;
    // No temporary directory is set yet, so the name falls back to ".", the working directory.
    ASSERT_TRUE(File::GetTempFilename(name));
    EXPECT_TRUE(IsTempName(TextOrNull(name), ".")) << TextOrNull(name);

    UseTempDirectory();
    String inDir;
    String other;
    ASSERT_TRUE(File::GetTempFilename(inDir));
    ASSERT_TRUE(File::GetTempFilename(other));
    EXPECT_TRUE(IsTempName(TextOrNull(inDir), _dir.Path())) << TextOrNull(inDir);
    EXPECT_NE(TextOrNull(inDir), TextOrNull(other));
}

TEST_F(FileTest, TemporaryFileIsPrivateAndVanishesOnClose)
{
    UseTempDirectory();
    File file;
    ASSERT_EQ(file.CreateTempFile(), 0);
    // The name is copied now, because the path is still needed once the file is closed and gone.
    std::string path = TextOrNull(file.GetName());
    ASSERT_EQ(file.Write(String("payload")), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(file._deleteOnClose);

    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(OnDisk(path));
    // The flag goes down with the file, so a later Close() of the same object has nothing left to
    // delete.
    EXPECT_FALSE(file._deleteOnClose);
}

TEST_F(FileTest, HandedOverTemporaryFileSurvives)
{
    UseTempDirectory();
    std::string path;
    {
        File file;
        ASSERT_EQ(file.CreateTempFile(), 0);
        path = TextOrNull(file.GetName());
        // Clearing the flag hands the file over: the destructor at the end of this scope closes it
        // but leaves it on disk.
        file._deleteOnClose = false;
    }
    EXPECT_TRUE(OnDisk(path));
}

// An exit that skips the destructors (Ctrl-C or SIGTERM outside a session, a close that ran out
// of time) deletes the run's temporary files while a worker may still be making them: none it
// makes afterwards may stay. So does a crash's deletion, which takes no lock. In a process of its
// own, as the deletion is the process's last.
TEST_F(FileTest, TheDeletionAtTheExitLeavesNoTemporaryFileAndRefusesNewOnes)
{
    // In this style the child process runs the test binary again from its start instead of going
    // on from a fork, so it builds its own fixture and folder. It ends in std::_Exit(), which is
    // why it removes that folder itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool const crash : {false, true}) {
        SCOPED_TRACE(crash ? "a crash's deletion" : "the exit's deletion");
        // The child reports by its exit status: 0 when no temporary file is left and a late
        // creation is refused, 1 when a file is left, 2 when the late creation still succeeds. The
        // worker is joined before the folder is looked at, so none can appear afterwards.
        EXPECT_EXIT(
            {
                UseTempDirectory();
                std::atomic<int> made{0};
                // Handed over, as a collected file is: only the run's list can delete them.
                std::thread worker([&] {
                    // Bounded: a worker never refused must not fill the disk.
                    for (int i = 0; i < 2000; ++i) {
                        File file;
                        // A refusal is how the worker learns of the deletion, and it ends the loop
                        // before its bound.
                        if (file.CreateTempFile() != 0)
                            return;
                        file._deleteOnClose = false;
                        // The main thread waits until this reaches 20, so the deletion starts with
                        // files on the list and the worker most likely still busy.
                        ++made;
                    }
                });
                while (made.load() < 20)
                    std::this_thread::yield();
                if (crash)
                    RunTempFiles::DeleteAllNow();
                else
                    RunTempFiles::DeleteAllAtExit();
                worker.join();
                File late;
                int const refused = late.CreateTempFile() == -1 ? 0 : 2;
                int const status = Qorva::Test::TemporaryFilesIn(_dir.Path()).empty() ? refused : 1;
                // No destructor runs in this process: its folder goes here.
                std::filesystem::remove_all(_dir.Path());
                std::_Exit(status);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The run's list holds the temporary files of its first folder by their numbers and any other
// path by its text: a file of either kind is unlisted when deleted and deleted when listed, also
// one whose name has the numbered shape but not its digits. In a process of its own, whose first
// temporary file names the folder.
TEST_F(FileTest, TheRunsListDeletesAndUnlistsFilesOfEveryFolderAndName)
{
    // The child runs this test alone, so no earlier test has fixed the first folder of the run's
    // list, and the count starts at nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory other{"file-other"};
    // The exit status is a sum of bits: 1 for a failed creation or a count other than 9, 2 for a
    // deleted file still listed, 4 for a file left on disk, 8 for a list not emptied. A status of
    // 6, for example, means 2 and 4 together.
    EXPECT_EXIT(
        {
            std::vector<std::string> paths;
            bool made = true;
            // Handed over, as a collected file is: only the list deletes them.
            auto keep = [&](File& file, int result) {
                // One failed creation keeps made false for the rest, so a single check after all
                // nine is enough.
                made = made && result == 0;
                paths.push_back(TextOrNull(file.GetName()));
                file._deleteOnClose = false;
            };
            UseTempDirectory();
            for (int i = 0; i < 3; ++i) {
                File file;
                keep(file, file.CreateTempFile());
            }
            // The numbered shape with other digits: a hex run that takes in the prefix's last
            // letter, an attempt with a leading zero, no number at all.
            for (char const* name : {"//.Brenvale_TempFile0a.1", "//.Brenvale_TempFileb.07", "//.Brenvale_TempFile"}) {
                File file;
                // These three lie in the first folder too, but the caller gives their names, so
                // they need not fit the numbered form.
                keep(file, file.CreateTempFile(String((_dir.Path() + name).c_str())));
            }
            _state.State()->_tempDirectory.Copy(other.Path().c_str());
            for (int i = 0; i < 3; ++i) {
                // The folder has changed by now, so these three are outside the list's first
                // folder. With three files of each kind, the paths at 0, 3 and 6 are the first of
                // each, and deleting them leaves 6 of 9.
                File file;
                keep(file, file.CreateTempFile());
            }
            int status = made && RunTempFiles::Count() == 9 ? 0 : 1;
            // One of each kind deleted on its own: unlisted, and the rest still listed.
            for (size_t i : {0u, 3u, 6u})
                File::Delete(String(paths[i].c_str()));
            if (RunTempFiles::Count() != 6)
                status |= 2;
            RunTempFiles::DeleteAll();
            for (std::string const& path : paths)
                if (OnDisk(path))
                    status |= 4;
            if (RunTempFiles::Count() != 0)
                status |= 8;
            std::filesystem::remove_all(_dir.Path());
            std::filesystem::remove_all(other.Path());
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, TemporaryFileNeverTakesOverAnExistingNameOrLink)
{
    std::string existing = _dir.File("existing");
    WriteWholeFile(existing, "keep me");
    std::string target = _dir.File("target");
    WriteWholeFile(target, "target text");
    std::string link = _dir.File("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // Creation must fail when the name exists, also as a link, which it must not follow: otherwise
    // the target's text would be lost. The flag stays down after the failure, so Close() does not
    // delete a file that was there before.
    for (std::string const& name : {existing, link}) {
        File file;
        EXPECT_EQ(file.CreateTempFile(String(name)), -1) << name;
        EXPECT_FALSE(file._deleteOnClose);
        file.Close();
    }
    EXPECT_EQ(ReadWholeFile(existing), "keep me");
    EXPECT_EQ(ReadWholeFile(target), "target text");
    EXPECT_TRUE(OnDisk(link));
}

TEST_F(FileTest, FailedTemporaryCreationDeletesNothingLater)
{
    // The folder does not exist, so no name in it can be created, and the call gives up with -1.
    _state.State()->_tempDirectory.Copy(_dir.File("missing").c_str());
    File file;
    EXPECT_EQ(file.CreateTempFile(), -1);
    EXPECT_FALSE(file._deleteOnClose);
    // With nothing open, Close() gives -1; the 0 seen elsewhere is for a file it really closed.
    EXPECT_EQ(file.Close(), -1);
}

TEST_F(FileTest, ReusedFileDoesNotDeleteARealFile)
{
    UseTempDirectory();
    std::string real = _dir.File("real.txt");
    WriteWholeFile(real, "real");
    File file;
    ASSERT_EQ(file.CreateTempFile(), 0);
    // This Close() has to lower _deleteOnClose. Were it still set, closing the same object after
    // it opened real.txt would delete that file.
    file.Close();
    ASSERT_EQ(file.OpenFileForReading(String(real)), 0);
    file.Close();
    EXPECT_TRUE(OnDisk(real));
}

TEST_F(FileTest, FailedWriteRemovesTheTemporaryFile)
{
    UseTempDirectory();
    File file;
    ASSERT_EQ(file.CreateTempFile(), 0);
    std::string path = TextOrNull(file.GetName());

    // A file-size limit makes the kernel refuse the write, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // limit again. SIGXFSZ is ignored above because its default action would end the process
    // before write() could return an error.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(100, 'x');
    // Of the 100 bytes only 16 fit below the limit. The kernel may take those as a short write, so
    // Write() has to go on with the rest to meet the error.
    int result = file.Write(big.data(), static_cast<int>(big.size()));
    // The limit holds for the whole process, so it is put back before any check can fail or write
    // a file of its own.
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Logged("[ERROR] write() failed errno=27"));
    // The failed write has deleted the file already, without waiting for Close(), and the flag is
    // lowered with it.
    EXPECT_FALSE(OnDisk(path));
    EXPECT_FALSE(file._deleteOnClose);

    // A new file that happens to get the same name is not deleted by the old File's Close.
    WriteWholeFile(path, "someone else's");
    file.Close();
    EXPECT_TRUE(OnDisk(path));
}

TEST_F(FileTest, WriteAndReadBack)
{
    std::string path = _dir.File("out.bin");
    File file;
    ASSERT_EQ(file.CreateUnbufferedFile(String(path)), 0);
    EXPECT_EQ(file.Write(String("")), 0);
    EXPECT_EQ(file.GetFileSize(), 0);
    EXPECT_EQ(file.Write(String("abc")), 0);
    // The pattern gives "42-z", four characters after the three of "abc", hence the size and
    // position of 7 below.
    EXPECT_EQ(file.WriteFormatted("{0,n}-{1,s}", FormatArgs(42, String("z"))), 0);
    EXPECT_EQ(file.GetFileSize(), 7);
    EXPECT_EQ(file.GetPosition(), 7);
    // An unbuffered file is at its end as soon as its position is, without a read that fails
    // first; a buffered one needs that read.
    EXPECT_TRUE(file.IsEndOfFile());
    file.SeekToBeginningOfFile();
    EXPECT_FALSE(file.IsEndOfFile());
    char buffer[16] = {};
    int count = -1;
    EXPECT_EQ(file.ReadBinary(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "abc42-z");
    // Reading at the end is a success with a count of 0, so callers must look at count and not at
    // the result to stop.
    EXPECT_EQ(file.ReadBinary(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(count, 0);
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), "abc42-z");

    // Created files are truncated.
    ASSERT_EQ(file.CreateUnbufferedFile(String(path)), 0);
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST_F(FileTest, RelativeNamesBecomeAbsolute)
{
    std::string path = _dir.File("rel.txt");
    WriteWholeFile(path, "x");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(_dir.Path().c_str()), 0);
    File file;
    int opened = file.OpenFileForReading(String("rel.txt"));
    std::string name = TextOrNull(file.GetName());
    file.Close();
    // The working directory belongs to the process. It is restored before the checks so that a
    // failed one does not leave later tests in a folder about to be deleted.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(name, path);
    EXPECT_TRUE(Logged("[INFO ] Current directory is \"" + _dir.Path() + "\""));
}

TEST_F(FileTest, VanishedWorkingDirectoryIsAFailureNotTheRoot)
{
    std::string gone = _dir.File("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    // Removing the directory the process stands in makes getcwd() fail from here on, which is the
    // case under test.
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    String cwd("old");
    bool found = File::GetCurrentDirectory(cwd);
    File file;
    file.OpenFileForReading(String("etc"));
    std::string name = TextOrNull(file.GetName());
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_FALSE(found);
    // The name stays as it was given. Joined to an empty directory it would be "/etc", which
    // exists and is quite another thing.
    EXPECT_EQ(name, "etc");
}

TEST_F(FileTest, OpenFailuresAreResults)
{
    std::string missing = _dir.File("missing.txt");
    File file;
    EXPECT_EQ(file.OpenFileForReading(String(missing)), -1);
    EXPECT_TRUE(Logged("[ERROR] Opening file '" + missing + "' for reading failed with error 2."));
    EXPECT_EQ(file.OpenReadOnlyUnbufferedFile(String(missing)), -1);
    EXPECT_TRUE(Logged("[ERROR] Opening file " + missing + " failed with error 2"));
    EXPECT_EQ(file.CreateUnbufferedFile(String(_dir.File("no/such/dir"))), -1);
    EXPECT_TRUE(Logged("[ERROR] Creating file " + _dir.File("no/such/dir") + " failed with error 2"));
    // The failed openings left nothing open, so there is nothing for Close() to close.
    EXPECT_EQ(file.Close(), -1);
}

// A FIFO without a writer, a socket, a device and a directory are refused at once, each by its
// kind (a FIFO's open or read would wait for ever); the listing's look leaves them out without
// opening them. A regular file opens as before and reads as usual.
TEST_F(FileTest, OnlyRegularFilesAreOpenedAndNoOpenWaits)
{
    std::string const fifo = _dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string const socketPath = _dir.File("socket");
    int const listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves room for the zero that ends
    // the path, which is there because address starts zeroed.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::string const regular = _dir.File("regular.txt");
    WriteWholeFile(regular, "line\n");

    // cause is the text OpenFailure() must give, empty when the opening succeeds. leftOut is true
    // for what exists but is no regular file; a missing path is not left out, so that opening it
    // can report the error.
    struct Case
    {
        std::string path;
        std::string cause;
        bool leftOut;
    } const cases[] = {
        {fifo, "it is a FIFO, not a regular file", true},
        {socketPath, "it is a socket, not a regular file", true},
        {"/dev/null", "it is a character device, not a regular file", true},
        {_dir.Path(), "it is a directory, not a regular file", true},
        {_dir.File("missing"), "No such file or directory (errno: 2)", false},
        {regular, "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LeaveOutIfNotRegular(c.path.c_str()), c.leftOut);
        EXPECT_EQ(Logged("[INFO ] Leaving out " + c.path + ": " + c.cause + "."), c.leftOut);
        // The buffered and the unbuffered opening are both tried, as each has to make the check
        // itself and give the same cause.
        File buffered;
        File unbuffered;
        int const expected = c.cause.empty() ? 0 : -1;
        EXPECT_EQ(buffered.OpenFileForReading(String(c.path)), expected);
        EXPECT_EQ(buffered.OpenFailure(), c.cause);
        EXPECT_EQ(unbuffered.OpenReadOnlyUnbufferedFile(String(c.path)), expected);
        EXPECT_EQ(unbuffered.OpenFailure(), c.cause);
        // A missing file is refused as well, but it gets the messages of a failed opening and not
        // this one.
        if (c.leftOut) {
            EXPECT_TRUE(Logged("[ERROR] Not reading " + c.path + ": " + c.cause + "."));
        }
    }
    File file;
    ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(regular)), 0);
    char buffer[8];
    int count = 0;
    ASSERT_EQ(file.ReadBinary(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "line\n");
    ::close(listener);
}

TEST_F(FileTest, ReadFailuresAreResults)
{
    // A regular file whose reads fail after the open succeeded: this process's memory from
    // address 0, which is never mapped.
    std::string const memory = "/proc/self/mem";
    File unbuffered;
    ASSERT_EQ(unbuffered.OpenReadOnlyUnbufferedFile(String(memory)), 0);
    char buffer[8];
    int count = 5;
    EXPECT_EQ(unbuffered.ReadBinary(buffer, sizeof buffer, count), -1);
    // errno is read right after the call, before the log search or another call can change it.
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(Logged("[ERROR] read() failed with error 5"));

    File buffered;
    ASSERT_EQ(buffered.OpenFileForReading(String(memory)), 0);
    EXPECT_EQ(buffered.ReadBinary(buffer, sizeof buffer, count), -1);
    // count held 5 before. A failed buffered read sets it to 0, so a caller that uses it anyway
    // takes no stale bytes.
    EXPECT_EQ(count, 0);
    // The buffered path logs 1 here and not the errno value 5 that the unbuffered read reported
    // for the same file.
    EXPECT_TRUE(Logged("[ERROR] Reading from file failed with error 1."));

    File destination;
    ASSERT_EQ(destination.CreateUnbufferedFile(String(_dir.File("copy"))), 0);
    // The destination is fine, so the -1 and the message come from the reading side alone.
    EXPECT_EQ(unbuffered.CopyToFile(destination), -1);
    EXPECT_TRUE(Logged("[ERROR] CopyToFile() failed reading from file."));

    FixedString text;
    EXPECT_EQ(unbuffered.ReadTextFileAsString(text), -1);
    EXPECT_TRUE(Logged("[ERROR] ReadTextFileAsString() reading error"));
}

TEST_F(FileTest, ReadLineGivesLinesWithTheirLineFeeds)
{
    // With its line feed this line has 63 characters, close to the 64 that line is made with, and
    // the next one has 10001, far past it. Both must come back whole.
    std::string exact(62, 'e');
    std::string huge(10000, 'h');
    std::string path = _dir.File("lines.txt");
    WriteWholeFile(path, "abc\r\n" + exact + "\n" + huge + "\n\nlast");

    File file;
    ASSERT_EQ(file.OpenFileForReading(String(path)), 0);
    FixedString line(64);
    std::vector<std::string> lines;
    while (file.ReadLine(line))
        lines.push_back(TextOrNull(line));
    // Keeping the line feeds lets an empty line, "\n", differ from the end of the file, and shows
    // that "last" had none.
    EXPECT_EQ(lines, (std::vector<std::string>{"abc\r\n", exact + "\n", huge + "\n", "\n", "last"}));
    // The string grows to fit the long line and is not cut back for the short ones after it.
    EXPECT_GT(line.GetCapacity(), 10001);
    EXPECT_FALSE(file.ReadLine(line));
}

TEST_F(FileTest, LineAndByteReadingNeedABufferedFile)
{
    std::string path = _dir.File("bytes.bin");
    // The byte 0xff is there to tell a byte value from the end: GetByte() must give it as 255,
    // while -1 is kept for no byte left.
    WriteWholeFile(path, std::string("A\xff", 2));
    FixedString line;
    int value = 0;

    File never;
    EXPECT_FALSE(never.ReadLine(line));
    EXPECT_TRUE(Logged("[ERROR] Only buffered IO supports ReadLine()"));
    EXPECT_FALSE(never.GetByte(value));
    // A file that was never opened counts as being at its end, so a loop that runs until then
    // stops at once.
    EXPECT_TRUE(never.IsEndOfFile());

    // The same message is expected again below, so the first one has to go for the check to mean
    // anything.
    _state.Trace().Clear();
    File unbuffered;
    ASSERT_EQ(unbuffered.OpenReadOnlyUnbufferedFile(String(path)), 0);
    EXPECT_FALSE(unbuffered.ReadLine(line));
    EXPECT_TRUE(Logged("[ERROR] Only buffered IO supports ReadLine()"));
    EXPECT_FALSE(unbuffered.GetByte(value));
    EXPECT_TRUE(Logged("[ERROR] GetByte() only is supported with buffered IO."));

    File buffered;
    ASSERT_EQ(buffered.OpenFileForReading(String(path)), 0);
    EXPECT_FALSE(buffered.IsEndOfFile());
    ASSERT_TRUE(buffered.GetByte(value));
    EXPECT_EQ(value, 'A');
    ASSERT_TRUE(buffered.GetByte(value));
    EXPECT_EQ(value, 255);
    // Both bytes are taken, yet the end shows only after the next GetByte() finds nothing. Code
    // that tests for the end first must still check each byte.
    EXPECT_FALSE(buffered.IsEndOfFile());
    EXPECT_FALSE(buffered.GetByte(value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(buffered.IsEndOfFile());

    buffered.Close();
    _state.Trace().Clear();
    // After Close() the message is another one than for a file never opened: the object still
    // counts as buffered, just not open.
    EXPECT_FALSE(buffered.ReadLine(line));
    EXPECT_TRUE(Logged("[ERROR] File not open."));
}

TEST_F(FileTest, ReadTextFileAsString)
{
    struct Case
    {
        std::string bytes;
        int result;
        std::string text;
    };
    // The limit is 10 * 1024 * 1024 = 10485760 bytes of the file, with the three bytes of the mark
    // included. So the last case is over by 3 and keeps 10485760 - 3 = 10485757 characters of
    // text, while the same length without a mark still fits.
    std::vector<Case> cases = {
        {"plain text\n", 0, "plain text\n"},
        {"\xef\xbb\xbf", 0, ""},
        {"\xef\xbb\xbfwith mark", 0, "with mark"},
        {"", 0, ""},
        {std::string(10485760, 'a'), 0, std::string(10485760, 'a')},
        // Past the limit the first 10 MiB of the file are kept for the caller to search.
        {std::string(10485761, 'a'), -1, std::string(10485760, 'a')},
        {"\xef\xbb\xbf" + std::string(10485760, 'a'), -1, std::string(10485757, 'a')},
    };
    for (Case const& c : cases) {
        std::string path = _dir.File("text.txt");
        WriteWholeFile(path, c.bytes);
        File file;
        ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(path)), 0);
        FixedString text;
        EXPECT_EQ(file.ReadTextFileAsString(text), c.result) << c.bytes.size();
        EXPECT_EQ(TextOrNull(text), c.text) << c.bytes.size();
    }
    EXPECT_TRUE(Logged("[ERROR] Text file exceeded maximum allowable size."));

    std::string utf16 = _dir.File("utf16.txt");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of \xfe.
    // The length 4 is given because the text contains a zero byte.
    WriteWholeFile(utf16, std::string("\xff\xfe"
                                      "a\0",
                                      4));
    File file;
    ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(utf16)), 0);
    FixedString text;
    try {
        // An unsupported encoding is thrown and not returned, unlike the size limit and read
        // errors, so a caller has to expect both ways.
        file.ReadTextFileAsString(text);
        FAIL() << "no exception";
    } catch (RuntimeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Read text from UNICODE file not yet supported on linux.");
    }
}

TEST_F(FileTest, CopyToFileCopiesTheRest)
{
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string source = _dir.File("source.bin");
    WriteWholeFile(source, data);
    File in;
    ASSERT_EQ(in.OpenReadOnlyUnbufferedFile(String(source)), 0);
    // Copying starts at the current position, not at the beginning: 100000 - 10 = 99990 bytes, the
    // number the log must name.
    in.SeekToPosition(10);
    File out;
    ASSERT_EQ(out.CreateUnbufferedFile(String(_dir.File("dest.bin"))), 0);
    EXPECT_EQ(in.CopyToFile(out), 0);
    out.Close();
    EXPECT_EQ(ReadWholeFile(_dir.File("dest.bin")), data.substr(10));
    EXPECT_TRUE(Logged("[INFO ] Bytes copied to file: 99990"));
}

TEST_F(FileTest, LoadFileIntoBufferWholeHeadOrTail)
{
    std::string data(1000, '\0');
    // The period of 251 divides neither 100 nor 900, so a wrong offset shows in the first byte:
    // the tail starts with 900 % 251 = 147, the part from 100 with 100.
    for (int i = 0; i < 1000; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>(i % 251);
    std::string path = _dir.File("load.bin");
    WriteWholeFile(path, data);

    struct Case
    {
        // A positive offset skips that many bytes and a negative one keeps that many from the end.
        // Past either side it is held to the file: 2000 gives nothing and -2000 gives all 1000
        // bytes.
        int offset;
        std::string expected;
    };
    std::vector<Case> cases = {
        {0, data}, {-100, data.substr(900)}, {100, data.substr(100)}, {2000, ""}, {-2000, data},
    };
    for (Case const& c : cases) {
        // The buffer starts far smaller than the file, so loading has to make it grow.
        Buffer buffer(3);
        ASSERT_TRUE(File::LoadFileIntoBuffer(&buffer, String(path), c.offset)) << c.offset;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer._data), static_cast<size_t>(buffer._size)), c.expected)
            << c.offset;
    }

    Buffer buffer;
    std::string missing = _dir.File("none");
    EXPECT_FALSE(File::LoadFileIntoBuffer(&buffer, String(missing), 0));
    EXPECT_TRUE(Logged("[ERROR] Failed to open file '" + missing + "'"));
}

TEST_F(FileTest, PathHelpers)
{
    std::string file = _dir.File("f.txt");
    WriteWholeFile(file, "f");
    std::string sub = _dir.File("sub");

    EXPECT_TRUE(File::CreateFolder(String(sub)));
    // A folder that is already there is a failure, not a success, so a caller that only needs it
    // to exist has to check for that itself.
    EXPECT_FALSE(File::CreateFolder(String(sub)));
    EXPECT_TRUE(Logged("[ERROR] Failed to create directory \"" + sub + "\".  Errno=17"));

    EXPECT_TRUE(File::Exists(String(file)));
    EXPECT_FALSE(File::ExistsAndIsDirectory(String(file)));
    EXPECT_TRUE(File::ExistsAndIsDirectory(String(sub)));
    EXPECT_FALSE(File::Exists(String(_dir.File("nope"))));

    EXPECT_FALSE(File::CheckValidFileName(String("")));
    // An existing directory is no valid file name. A new name is valid when its folder exists, and
    // the check must leave no file behind under it.
    EXPECT_FALSE(File::CheckValidFileName(String(sub)));
    EXPECT_TRUE(File::CheckValidFileName(String(file)));
    EXPECT_TRUE(File::CheckValidFileName(String(_dir.File("new.txt"))));
    EXPECT_FALSE(OnDisk(_dir.File("new.txt")));
    EXPECT_FALSE(File::CheckValidFileName(String(_dir.File("missing/new.txt"))));

    File::Delete(String(file));
    EXPECT_FALSE(OnDisk(file));

    EXPECT_GE(File::GetMB(String(_dir.Path())), 0);
    // -1 marks a failure, since 0 is a possible amount of free space.
    EXPECT_EQ(File::GetMB(String(_dir.File("nope"))), -1);
    EXPECT_TRUE(Logged("[ERROR] Failed to get the available free disk space for directory '" + _dir.File("nope") +
                       "', error = 2."));
}

TEST(FileLimitTest, OpenFilesLimitWasRaisedAtStart)
{
    // This only reads the limits, so the raising must have happened before the test runs.
    struct rlimit limits;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limits), 0);
    // A process whose hard limit is below 65536 may not raise it and keeps its limits.
    EXPECT_TRUE(limits.rlim_cur == 65536 || limits.rlim_max < 65536)
        << "soft " << limits.rlim_cur << ", hard " << limits.rlim_max;
}

// The words for a file the open-file limit kept closed name the limit; the count of what is
// open and what is left add up to it.
TEST(FileLimitTest, ADescriptorShortageNamesTheLimit)
{
    // Both shortage errors get this suffix, and other errors, such as ENOENT, keep their plain
    // text.
    std::string const limit = "; the open-file limit (ulimit -n) is " + std::to_string(OpenFileLimit());
    EXPECT_EQ(DescribeFileError(EMFILE), "Too many open files (errno: 24)" + limit);
    EXPECT_EQ(DescribeFileError(ENFILE), "Too many open files in system (errno: 23)" + limit);
    EXPECT_EQ(DescribeFileError(ENOENT), "No such file or directory (errno: 2)");
    int const open = OpenDescriptorCount();
    // Standard input, output and error normally take three descriptors already.
    EXPECT_GT(open, 2);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(OpenDescriptorCount(), open + 2);
    // Both ends of the pipe count. With a limit of 65536 and 10 open before, 65536 - 10 - 2 =
    // 65524 are left.
    EXPECT_EQ(OpenFilesLeft(), OpenFileLimit() - open - 2);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
} // namespace Qorva
