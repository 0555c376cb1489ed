// plog_entries COUNT [--kind disk|machine|net] [--values FILE] [--lines FILE]
//
// Formats COUNT performance-log entries of one kind (their WriteXmlTag) from fixed-seed values
// under the user's locale (setlocale(LC_ALL, "")) and prints the lines formatted per second as a
// bare number. The values cover magnitudes 0 to 1e9, negatives, rounding ties, UTC times over
// decades, page-fault counts around the 1,000,000 clamp and interface rates around their limit.
// --values writes the inputs, one line per entry ("%.17g" doubles, UTC ticks):
//   disk    "dev ri wi rbps wbps rz wz rl wl qd ticks"
//   machine "machine freeMem cpu max ticks pfs sc"
//   net     "net speed sent received ticks"
// --lines writes the formatted lines (the writing is part of the measured time).
// Exit status 1 when an entry gave no line (its text empty or not ending its line).
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Strings/StringCat.h"
#include "TargetBench.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogInterfaceEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"

using namespace Qorva;

namespace {

// Chosen once in main and passed down. MakeValues, WriteValues and Format each switch on it
// without a default case, so a new kind needs a case in all three.
enum class Kind
{
    Disk,
    Machine,
    Net,
};

// One entry's inputs; the kinds use the fields they name.
struct Values
{
    uint32_t id = 0;
    // Disk fills all nine, in the order Format assigns them to the entry. Machine uses the first
    // three and net the first two, and the rest stay 0.
    double numbers[9] = {};
    uint64_t ticks = 0;
    uint32_t pfs = 0;
    uint32_t sc = 0;
    uint64_t speed = 0;
};

// Draws all test values from one generator, so each result depends on every draw made before it.
// Adding, removing or reordering a draw changes all later values for the same seed.
class ValueSource
{
public:
    explicit ValueSource(uint64_t seed) : _random(seed) {}

    // 0 to 1e9 over every magnitude, a tenth negative, a tenth exact ties at the first decimal.
    double Number()
    {
        // Drawing the exponent first spreads values over the decades. A plain uniform draw up to
        // 1e9 would put about nine values in ten above 1e8 and hardly test small ones.
        double const magnitude = std::pow(10.0, Uniform(0.0, 9.0));
        double value = Uniform(0.0, magnitude);
        // With a value of 1234.6, shape 0 gives -1234.6, shape 1 gives 1234.25 or 1234.75, and
        // shape 2 gives 1234.05. A double holds quarters exactly, so shape 1 makes true ties,
        // while .05 is stored slightly off and lands just beside one. The other seven shapes leave
        // the value as drawn.
        int const shape = static_cast<int>(_random() % 10);
        if (shape == 0)
            value = -value;
        else if (shape == 1)
            value = static_cast<double>(static_cast<int64_t>(value)) + (_random() % 2 == 0 ? 0.25 : 0.75);
        else if (shape == 2)
            value = static_cast<double>(static_cast<int64_t>(value)) + 0.05;
        return value;
    }
    // 1990 to 2040, UTC.
    uint64_t Ticks()
    {
        constexpr uint64_t Year = 315360000000000ULL;
        constexpr uint64_t From = 627667488000000000ULL;
        // The operators run left to right: the remainder picks an offset below 50 years of 365
        // days, then dividing and multiplying by 10000000 cuts it to whole seconds of 100 ns
        // ticks. Leap days are not counted, so the range ends in December 2039.
        return From + _random() % (50 * Year) / 10000000ULL * 10000000ULL;
    }
    // Both ends are included. The span is computed in 32 bits, so from must not exceed to, and the
    // full 32-bit range would wrap to 0 and divide by zero.
    uint32_t Integer(uint32_t from, uint32_t to) { return from + static_cast<uint32_t>(_random() % (to - from + 1)); }
    double Uniform(double from, double to) { return std::uniform_real_distribution<double>(from, to)(_random); }
    uint64_t Speed()
    {
        static uint64_t const speeds[] = {0, 10000000, 100000000, 1000000000, 10000000000ULL, 25000000000ULL};
        return speeds[_random() % 6];
    }

private:
    std::mt19937_64 _random;
};

std::vector<Values> MakeValues(Kind kind, long count)
{
    // The fixed seed gives the same inputs on every run with the same standard library, so rates
    // and written lines can be compared between builds.
    ValueSource source(20261212);
    std::vector<Values> values(static_cast<size_t>(count));
    for (Values& v : values) {
        v.id = source.Integer(1, 100000);
        v.ticks = source.Ticks();
        switch (kind) {
        case Kind::Disk:
            for (double& number : v.numbers)
                number = source.Number();
            break;
        case Kind::Machine:
            v.numbers[0] = source.Number() * 64.0;
            v.numbers[1] = source.Uniform(-5.0, 100.0);
            v.numbers[2] = 100.0;
            // Covers both sides of the 1,000,000 clamp and the value itself, 21 counts in all.
            v.pfs = source.Integer(999990, 1000010);
            v.sc = source.Integer(0, 64);
            break;
        case Kind::Net: {
            v.speed = source.Speed();
            // For a speed of 1000000000 the limit is about 139508.9. A speed of 0 would give a
            // limit of 0, so a fixed one is used instead.
            double const limit = v.speed == 0 ? 13107200.0 : static_cast<double>(v.speed) / 7168.0;
            // Sent stays within 2 of the limit, so entries fall closely on either side of it.
            // Received spreads over the whole range, from slightly negative to just above the
            // limit.
            v.numbers[0] = limit + source.Uniform(-2.0, 2.0);
            v.numbers[1] = source.Uniform(-1.0, limit + 1.0);
            break;
        }
        }
    }
    return values;
}

bool WriteValues(std::string const& path, Kind kind, std::vector<Values> const& values)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    for (Values const& v : values) {
        switch (kind) {
        case Kind::Disk:
            std::fprintf(out, "%u", v.id);
            // 17 significant digits are enough to read back the identical double. The decimal
            // separator follows the locale that main sets.
            for (double number : v.numbers)
                std::fprintf(out, " %.17g", number);
            std::fprintf(out, " %llu\n", static_cast<unsigned long long>(v.ticks));
            break;
        case Kind::Machine:
            std::fprintf(out, "%u %.17g %.17g %.17g %llu %u %u\n", v.id, v.numbers[0], v.numbers[1], v.numbers[2],
                         static_cast<unsigned long long>(v.ticks), v.pfs, v.sc);
            break;
        case Kind::Net:
            std::fprintf(out, "%u %llu %.17g %.17g %llu\n", v.id, static_cast<unsigned long long>(v.speed),
                         v.numbers[0], v.numbers[1], static_cast<unsigned long long>(v.ticks));
            break;
        }
    }
    // fclose writes out what stdio still buffers, so a full disk may show up only here.
    return std::fclose(out) == 0;
}

// The objects the entries name.

class SubjectTarget : public Target
{
public:
    explicit SubjectTarget(NeverNull<TargetManager> const& manager) : Target(0, manager, String("bench"), 120) {}
    IString const& GetDisplayName() const override { return _address; }
    void Authenticate(CanBeNull<Credentials> const&) override {}
};

// Formats every entry; flushes the text to `lines` (when open) in large pieces. `written`: the
// entries that gave a line.
double Format(Kind kind, std::vector<Values> const& values, Machine& machine, Device& device, NetworkInterface& nic,
              FILE* lines, long& written)
{
    constexpr int FlushAt = 1 << 20;
    // The length is checked only after an entry is complete, so the text can pass FlushAt by one
    // entry. The extra 4096 leaves room for that.
    StringCat text(FlushAt + 4096);
    auto flush = [&] {
        if (lines != nullptr)
            std::fwrite(text.GetPtr(), 1, static_cast<size_t>(text.GetLength()), lines);
        // Cleared even when there is no output file, otherwise the text would grow with the entry
        // count.
        text.Clear();
    };
    Bench::Clock::time_point const start = Bench::Clock::now();
    written = 0;
    for (Values const& v : values) {
        // Taken anew for each entry, because a flush after the previous one sets the length back
        // to 0.
        int const before = text.GetLength();
        DateTime const time(v.ticks, false);
        switch (kind) {
        case Kind::Disk: {
            // The entry is built anew for every value, so its construction is part of the measured
            // time, as in the other kinds.
            PLogEntry entry{NeverNull<Device>(&device)};
            entry._deviceId = v.id;
            entry._readIOPS = v.numbers[0];
            entry._writeIOPS = v.numbers[1];
            entry._readBlocksPS = v.numbers[2];
            entry._writeBlocksPS = v.numbers[3];
            entry._avgReadSizeBlocks = v.numbers[4];
            entry._avgWriteSizeBlocks = v.numbers[5];
            entry._readLatency = v.numbers[6];
            entry._writeLatency = v.numbers[7];
            entry._avgQueueDepth = v.numbers[8];
            entry._time = time;
            entry.WriteXmlTag(text);
            break;
        }
        case Kind::Machine: {
            PLogMachineEntry entry{NeverNull<Machine>(&machine)};
            entry._machineId = v.id;
            entry._freeMemoryKB = v.numbers[0];
            entry._cpu = v.numbers[1];
            entry._maxCpu = v.numbers[2];
            entry._pageFaults = v.pfs;
            entry._saturatedCores = v.sc;
            entry._time = time;
            entry.WriteXmlTag(text);
            break;
        }
        case Kind::Net: {
            // One interface object serves all entries, so its speed must be set before SetNet is
            // given this entry's rates.
            nic._Speed = v.speed;
            PLogInterfaceEntry entry{NeverNull<NetworkInterface>(&nic)};
            entry.SetNet(NeverNull<NetworkInterface>(&nic), v.numbers[0], v.numbers[1]);
            entry._interfaceId = v.id;
            entry._time = time;
            entry.WriteXmlTag(text);
            break;
        }
        }
        // The length test comes first: an entry that added nothing would otherwise be credited
        // with the previous line's newline, or index -1 in an empty text.
        if (text.GetLength() > before && text.GetPtr()[text.GetLength() - 1] == '\n')
            ++written;
        if (text.GetLength() >= FlushAt)
            flush();
    }
    // Writes the remainder below FlushAt, which for a small count is the whole output, and does so
    // before the clock is read.
    flush();
    return Bench::Seconds(start);
}

int Usage()
{
    std::cerr << "usage: plog_entries COUNT [--kind disk|machine|net] [--values FILE] [--lines FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A C program starts in the "C" locale, so without this call the user's settings would have no
    // effect on the formatting being measured.
    std::setlocale(LC_ALL, "");
    if (argc < 2)
        return Usage();
    char* end = nullptr;
    long const count = std::strtol(argv[1], &end, 10);
    // Rejects text without digits, trailing characters such as "12x", and counts below 1.
    if (end == argv[1] || *end != '\0' || count <= 0)
        return Usage();
    Kind kind = Kind::Disk;
    std::string valuesPath;
    std::string linesPath;
    for (int i = 2; i < argc; ++i) {
        std::string const argument = argv[i];
        // Every option takes a value, so a last argument standing alone is an error. A repeated
        // option keeps its last value, and an unknown kind falls through to the usage text.
        if (i + 1 >= argc)
            return Usage();
        std::string const value = argv[++i];
        if (argument == "--kind" && value == "disk")
            kind = Kind::Disk;
        else if (argument == "--kind" && value == "machine")
            kind = Kind::Machine;
        else if (argument == "--kind" && value == "net")
            kind = Kind::Net;
        else if (argument == "--values")
            valuesPath = value;
        else if (argument == "--lines")
            linesPath = value;
        else
            return Usage();
    }

    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("plog_entries"), String(""), String("")));
    int status = 0;
    {
        std::vector<Values> const values = MakeValues(kind, count);
        // Written before Format starts its clock, so saving the inputs does not affect the rate.
        if (!valuesPath.empty() && !WriteValues(valuesPath, kind, values)) {
            std::cerr << "plog_entries: cannot write " << valuesPath << "\n";
            status = 1;
        }
        FILE* lines = linesPath.empty() ? nullptr : std::fopen(linesPath.c_str(), "w");
        if (!linesPath.empty() && lines == nullptr) {
            std::cerr << "plog_entries: cannot write " << linesPath << "\n";
            status = 1;
        }
        if (status == 0) {
            // Declared before the machine, device and interface, so it is destroyed after them.
            // The target is handed to it and never deleted here; the raw pointer is kept only to
            // build the device.
            StopsWorkersFirst<Bench::BenchManager> manager;
            auto* target = new SubjectTarget(NeverNull<TargetManager>(&manager));
            manager.AddTarget(NeverNullTransfer<Target>(target));
            std::unique_ptr<Machine> machine(Machine::Allocate(String("linux"), String("bench")).Release());
            Device device(NeverNull<Target>(target), NeverNull<Machine>(machine.get()), String("sdb"));
            NetworkInterface nic(NeverNull<Machine>(machine.get()), String("eth0"), String("eth0"), 0);
            long written = 0;
            double const seconds = Format(kind, values, *machine, device, nic, lines, written);
            // The close falls outside the measured time, but a failure still makes the run fail,
            // since buffered lines may be lost.
            if (lines != nullptr && std::fclose(lines) != 0) {
                std::cerr << "plog_entries: cannot write " << linesPath << "\n";
                status = 1;
            }
            // The floor of 1e-9 avoids dividing by zero when the clock shows no elapsed time. For
            // example, 1000000 entries in 0.5 s print 2000000.
            std::printf("%.0f\n", static_cast<double>(count) / (seconds > 0.0 ? seconds : 1e-9));
            // Checked after the rate is printed, so a run with missing lines still gives a number
            // and only the exit status and the message tell it apart.
            if (written < count) {
                std::cerr << "plog_entries: " << count << " entries gave " << written << " lines\n";
                status = 1;
            }
        }
    }
    // The block above has ended, so the manager, target and entry subjects are destroyed while the
    // static state is still in place.
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
