// Lines per second through the logger's worker into a trace file, message queue throughput
// with four producers, and the memory of a process whose trace writes all fail. Exit status 1 when
// the trace files hold fewer of the lines than were written.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Async/Message.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"

using namespace Qorva;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

long ResidentKilobytes()
{
    // The line looks like "VmRSS:   5120 kB". strtol starts behind the 6 characters of the label,
    // skips the blanks and stops at the unit, giving 5120. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string MakeDirectory()
{
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qorva-bench-trace-XXXXXX";
    char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

// False (said) when the trace files hold fewer of the lines than were written or the flush timed out.
bool LinesToFile(int lines)
{
    bool complete = true;
    std::string directory = MakeDirectory();
    {
        FileTrace trace(FileTraceConfig(LogLevelInfo, "bench", "txt", true, 104857600u, "header", directory));
        Clock::time_point start = Clock::now();
        for (int i = 0; i < lines; ++i)
            trace.Info("Poll {0} of target {1}: {2} devices answered", format_arguments(i, "host-17", 24));
        // Taken before the flush, so the time per call covers what the caller pays. The lines per
        // second run from the start to the end of the flush: a million lines queued in 0.5 s and
        // written after 2 s give 500 ns per call and 500000 lines/s.
        Clock::time_point queued = Clock::now();
        bool flushed = trace.Flush(600000);
        Clock::time_point written = Clock::now();
        std::printf("trace file: %d lines queued in %.3f s (%.0f ns per call), written in %.3f s: %.0f lines/s%s\n",
                    lines, Seconds(start, queued), Seconds(start, queued) * 1e9 / lines, Seconds(start, written),
                    lines / Seconds(start, written), flushed ? "" : " (flush timed out)");
        std::printf("trace file: %zu file(s)\n", trace.GetLogFiles().size());
        long found = 0;
        // Adds up the matches over every file the trace names, as the lines may be spread over
        // several. The searched text is the end of the message logged above, so changing that
        // message means changing it here as well.
        for (auto const& name : trace.GetLogFiles()) {
            std::ifstream file(name.std_str());
            for (std::string line; std::getline(file, line);)
                found += line.find(" devices answered") != std::string::npos ? 1 : 0;
        }
        if (!flushed || found < lines) {
            std::fprintf(stderr, "runtime_throughput: the trace files hold %ld of %d lines%s\n", found, lines,
                         flushed ? "" : " (flush timed out)");
            complete = false;
        }
    }
    std::string command = "rm -rf '" + directory + "'";
    if (std::system(command.c_str()) != 0)
        std::printf("could not remove %s\n", directory.c_str());
    return complete;
}

void QueueWithFourProducers(int perProducer)
{
    // An empty message, so that the figure is the cost of allocating, queueing, waking and
    // deleting, without any handling.
    class Item : public Message
    {
    };
    MessageQueue queue;
    AutoResetEvent wake;
    const int producers = 4;
    long total = static_cast<long>(producers) * perProducer;
    Clock::time_point start = Clock::now();
    std::thread consumer([&] {
        long received = 0;
        // The consumer stops by count, not by a signal, so each message added has to arrive or the
        // join below never returns.
        while (received < total) {
            CanBeNullTransfer<Message> message = queue.Dequeue();
            if (message.IsNull()) {
                // The wait is bounded: should a wake-up be missed, the queue is looked at again
                // after at most 100 ms. Release hands the message over, and the consumer deletes
                // it.
                wake.WaitMs(100);
                continue;
            }
            delete message.Release();
            ++received;
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i) {
                // The message is added before the event is set, so a consumer woken by it finds
                // something to take.
                queue.AddMessage(new Item());
                wake.Set();
            }
        });
    for (auto& t : threads)
        t.join();
    // Joined before the clock is read, so the time includes draining what the producers left
    // behind.
    consumer.join();
    double elapsed = Seconds(start, Clock::now());
    std::printf("message queue: %ld messages, 4 producers, 1 consumer: %.3f s, %.0f messages/s\n", total, elapsed,
                total / elapsed);
}

// In a child: the file size limit makes every write fail, as on a full disk. The child reports
// through a pipe, since the limit also stops it writing to a standard output that is a file.
void MemoryWhileWritesFail(int lines)
{
    int report[2];
    if (pipe(report) != 0)
        return;
    // Empties the output buffer before the fork, or the child would start with a copy of the
    // unprinted text.
    std::fflush(stdout);
    // fork copies just the calling thread, so the child builds its own logger, with its own
    // worker, after this point.
    pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        close(report[0]);
        // A write past the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write returns an error instead. The limit of 0 fails even a regular
        // file's first byte, while pipes are not affected.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string directory = MakeDirectory();
        char text[256];
        {
            Shared<ITrace> logger(
                new FileTrace(FileTraceConfig(LogLevelInfo, "full", "txt", true, 104857600u, "header", directory)));
            Shared<StaticState> state = StaticState::Construct(
                StaticStateConfig(logger, Shared<OstivMetaTag>(), String("bench"), String("1"), String("")));
            long before = 0;
            for (int i = 0; i < lines; ++i) {
                XTrace::Info("Line {0} that the disk cannot take", format_arguments(i));
                // The first reading comes after a tenth of the lines, once the flush has let the
                // worker catch up. Growth from there to the end shows what failed lines leave in
                // memory.
                if (i == lines / 10) {
                    XTrace::Flush(60000);
                    before = ResidentKilobytes();
                }
            }
            XTrace::Flush(60000);
            long after = ResidentKilobytes();
            int length = std::snprintf(text, sizeof text,
                                       "failing writes: resident %ld kB after %d lines, %ld kB after %d lines\n",
                                       before, lines / 10, after, lines);
            if (write(report[1], text, static_cast<size_t>(length)) != length)
                _exit(1);
            Context::SetStaticState(Shared<StaticState>());
        }
        std::string command = "rm -rf '" + directory + "'";
        int ignored = std::system(command.c_str());
        (void)ignored;
        // _exit skips the exit handlers and buffers inherited from the parent, which the parent
        // runs and flushes itself.
        _exit(0);
    }
    // The parent must close its copy of the write end, or the read loop below would never see the
    // end of the pipe.
    close(report[1]);
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // At least 10 lines keep lines / 10 at 1 or more for the memory test and give each of the four
    // producers at least 2 messages.
    if (lines < 10)
        lines = 10;
    bool const complete = LinesToFile(lines);
    QueueWithFourProducers(lines / 4);
    MemoryWhileWritesFail(lines);
    return complete ? 0 : 1;
}
