// What the performance-log suites share: a session fixture around a real writer and the test
// collector, and the outside reader of log files (tests/FileFormats/Zelvan/read_plog.py).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Crypto/RsaKey.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "Support/CollectorTest.h"
#include "Support/InventoryBuilder.h"
#include "Support/PLogReader.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

// One session: inventory from a JSON description, a writer whose temporary files go to their own
// folder, and the collector the writer reports to.
class PLogSession
{
public:
    PLogSession(TestCollector& collector, std::string const& inventoryJson);
    ~PLogSession();

    // Machine i's disk-entry count, interface (machine i, nic j)'s entry count.
    void SetRecords(int machine, int records);
    void SetInterfaceRecords(int machine, int nic, int records);
    // Disk i in description order.
    void SetDiskRecords(int disk, int records);
    Device& GetDisk(int i) { return *inventory->disks[i]; }
    Machine& GetMachine(int i) { return *inventory->machines[i]; }

    // Adds everything to the writer and begins the session at `start` (local ticks).
    void Begin(uint64_t localStart = 638000000000000000ULL);
    void Entry(std::string const& text, DateTime const& time = DateTime(638000000000000000ULL, false));
    // CompressToFile and pumps until the completion arrives; the writer's status.
    int Build(std::string const& fileName, bool uncompressedCopy = false);
    void CancelAndWait();

    TestCollector& collector;
    std::unique_ptr<Inventory> inventory;
    TemporaryDirectory temp{"plog-temp"};
    TemporaryDirectory out{"plog-out"};
    std::unique_ptr<PLogWriter> writer = std::make_unique<PLogWriter>();
    RsaKey key;
};

// A few machine entry lines with distinct values.
std::string EntryLine(int i);

} // namespace Qorva::Test
