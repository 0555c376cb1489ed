// The performance-log writer end to end: a real writer thread, real data objects and files, the
// test collector pumping on the test's thread, and every written file read back by an outside
// reader (python3 and the openssl command) without any of the collector's code.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Collecting/Vmware/GuestVmPerfPollResult.h"
#include "Core/Framework/StaticState.h"
#include "Support/OneCallDeflate.h"
#include "Support/ScopedZone.h"
#include "Support/TestKeys.h"
#include "Support/TestStrings.h"
#include "Support/XmlArtifacts.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Entries/PLogEntry.h"

#include "PLogTestSupport.h"

namespace Qorva::Test {
namespace {

namespace fs = std::filesystem;

std::string const Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A, A, an unnamed machine and B; A has one interface with samples and one without, and disks
// sda and sdb (disks 0 and 1), the second A has sdc (disk 2).
std::string const Inventory = R"({"servers":[
  {"name":"A","protocol":"linux","operatingSystem":"Linux 6.1",
   "nics":[{"displayName":"eth0","internalName":"eth0","speed":1000},
           {"displayName":"eth1","internalName":"eth1","speed":1000}],
   "disks":[{"name":"sda","blockSize":512,"blocks":100,"blocksFree":40,"blocksUsed":60},
            {"name":"sdb","blockSize":512,"blocks":100,"blocksFree":40,"blocksUsed":60}]},
  {"name":"A","protocol":"linux","operatingSystem":"Linux 6.1",
   "disks":[{"name":"sdc","blockSize":512,"blocks":100,"blocksFree":40,"blocksUsed":60}]},
  {"name":"","protocol":"linux","operatingSystem":"Linux 6.1"},
  {"name":"B","protocol":"linux","operatingSystem":"Linux 6.1"}]})";

std::string const OneMachine = R"({"servers":[{"name":"solo","protocol":"linux","operatingSystem":"Linux 6.1"}]})";

std::vector<std::string> FolderNames(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PLogWriterTest : public CollectorTest
{
protected:
    std::unique_ptr<PLogSession> Session(std::string const& json = OneMachine)
    {
        return std::make_unique<PLogSession>(*collector, json);
    }

    // Every machine with disk entries, every disk and interface with entries.
    static void MarkAllSampled(PLogSession& session)
    {
        for (int i = 0; i < session.inventory->disks.Count(); ++i)
            session.SetDiskRecords(i, 1);
        for (int i = 0; i < session.inventory->machines.Count(); ++i)
            session.SetRecords(i, 1);
        for (Machine* machine : session.inventory->machines)
            for (NetworkInterface* nic : machine->_NetworkInterfaces)
                nic->_Records = 1;
    }

    // The writer's kept files after a failure: both session files under visible names beside
    // the log, none left under a hidden name, named in one Error line.
    void ExpectDataKept(PLogSession& session, std::string const& log)
    {
        EXPECT_TRUE(TemporaryFilesIn(session.temp.Path()).empty());
        EXPECT_EQ(session.writer->_kept.entries.path, log + ".entries.xml");
        EXPECT_EQ(session.writer->_kept.inventory.path, log + ".machines-and-devices.xml");
        EXPECT_NE(ReadWholeFile(log + ".entries.xml").find(EntryLine(1)), std::string::npos);
        EXPECT_EQ(LogCount("The collected entries are kept in '" + log + ".entries.xml'"), 1)
            << ::testing::PrintToString(Log());
    }
};

TEST_F(PLogWriterTest, PlainLogHoldsTheDocumentAnOutsideReaderExpects)
{
    // Three hours east of UTC: local and UTC times differ by 108,000,000,000 ticks.
    ScopedZone zone("QRV-3");
    auto session = Session(Inventory);
    session->SetRecords(0, 2);
    session->SetRecords(1, 1);
    session->SetRecords(2, 1);
    session->SetInterfaceRecords(0, 0, 1);
    session->SetDiskRecords(0, 1);
    session->SetDiskRecords(2, 1);
    uint64_t const start = 638400000000000000ULL;
    session->Begin(start);
    // Unique names are settled on the calling thread, before the session shows them.
    EXPECT_EQ(Text(session->GetMachine(0)._MachineName), "A");
    EXPECT_EQ(Text(session->GetMachine(1)._MachineName), "A.1");
    EXPECT_EQ(Text(session->GetMachine(2)._MachineName), "Unknown");
    EXPECT_EQ(Text(session->GetMachine(3)._MachineName), "B");

    DateTime early(638400000100000000ULL, false), late(638400000900000000ULL, false), middle(638400000500000000ULL, false);
    session->Entry(EntryLine(1), early);
    // A disk sample as the session hands it over: rendered on the calling thread.
    PLogEntry sample{NeverNull<Device>(&session->GetDisk(0))};
    sample._deviceId = session->GetDisk(0).GetId();
    sample._readIOPS = 12.5;
    sample._time = middle;
    session->writer->WriteEntry(NeverNull<TargetManager>(collector.get()), NeverNull<PLogEntryBase>(&sample));
    StringCat sampleLine;
    sample.WriteXmlTag(sampleLine);
    session->Entry(EntryLine(2), late);
    session->Entry(EntryLine(3), middle);
    EXPECT_EQ(session->writer->_postedEntryCount.load(), 4);
    std::string log = session->out.File("run.qorva");
    ASSERT_EQ(session->Build(log, true), 0) << ::testing::PrintToString(Log());

    std::string documentPath = session->out.File("document.xml");
    LogSummary summary = ReadLog(log, "", documentPath);
    EXPECT_EQ(summary.Get("format"), "plain");
    EXPECT_EQ(summary.Get("attribute.version"), "21");
    XmlAttributeValueString collector(StaticState::Platform()._operatingSystem);
    EXPECT_EQ(summary.Get("attribute.collector"), Text(collector));
    EXPECT_EQ(summary.Get("attribute.collectorVersion"), StaticState::Instance()->_version);
    EXPECT_EQ(summary.Get("attribute.localStart"), std::to_string(start));
    EXPECT_EQ(summary.Get("attribute.localEnd"), std::to_string(late.GetTicks() + 108000000000ULL));
    EXPECT_EQ(summary.Get("attribute.machineCount"), "3");
    EXPECT_EQ(summary.Get("attribute.deviceCount"), "2");
    EXPECT_EQ(summary.Get("attribute.entryCount"), "4");
    EXPECT_EQ(summary.Get("attribute.utcOffset"), "180");
    EXPECT_EQ(summary.All("machine"), (std::vector<std::string>{"A", "A.1", "Unknown"}));
    EXPECT_EQ(summary.All("interface"), (std::vector<std::string>{"eth0"}));
    EXPECT_EQ(summary.All("device"), (std::vector<std::string>{"sda", "sdc"}));
    std::string disk = Text(sampleLine).substr(0, sampleLine.GetLength() - 1);
    EXPECT_EQ(summary.All("entry"), (std::vector<std::string>{EntryLine(1), disk, EntryLine(2), EntryLine(3)}));
    EXPECT_EQ(LogCount("[ERROR] Device sdb for server A does not have any records and will not be included in the "
                       "qorva file."),
              1);
    EXPECT_EQ(LogCount("[ERROR] Server B has no records and will not be included in the qorva file."), 1);
    EXPECT_EQ(LogCount("[ERROR] Network interface eth1 for server A does not have any records and will not be "
                       "included in the qorva file."),
              1);

    // The copy is the same document with its comment line after the declaration.
    std::string document = ReadWholeFile(documentPath);
    SaveXmlArtifact("plog-plain.xml", document);
    std::string copy = ReadWholeFile(log + ".xml");
    EXPECT_EQ(copy, Declaration +
                        "<!-- This is an uncompressed copy of the xml data embedded into the qorva file. -->\n" +
                        document.substr(Declaration.size()));
    EXPECT_EQ(FolderNames(session->out.Path()), (std::vector<std::string>{"document.xml", "run.qorva", "run.qorva.xml"}));
    EXPECT_EQ(LogCount("format error"), 0) << ::testing::PrintToString(LogLines("format error"));
    EXPECT_TRUE(TemporaryFilesIn(session->temp.Path()).empty());
}

TEST_F(PLogWriterTest, EncryptedLogOpensOnlyWithThePrivateKeyAndItsHmac)
{
    auto session = Session(Inventory);
    MarkAllSampled(*session);
    TestKeys::Pair const& pair = TestKeys::Get().Bits(2048);
    LoadPublicKey(session->key, pair.publicPem);
    session->writer->_rsaKey = &session->key;
    session->writer->_keyId.Copy("collector-7");
    session->Begin();
    for (int i = 0; i < 50; ++i)
        session->Entry(EntryLine(i));
    // A run-session id is the service's text: it must not break the element.
    session->writer->_webService.Copy("a\"b<c&d");
    // With a key the log is encrypted, its name says so and no uncompressed copy is written.
    ASSERT_EQ(session->Build(session->out.File("run.qorva"), true), 0) << ::testing::PrintToString(Log());
    EXPECT_EQ(FolderNames(session->out.Path()), (std::vector<std::string>{"run.zelvan"}));

    std::string log = session->out.File("run.zelvan");
    LogSummary summary = ReadLog(log, pair.privatePath, session->temp.File("document.xml"));
    EXPECT_EQ(summary.Get("format"), "encrypted");
    EXPECT_EQ(summary.Get("keyId"), "collector-7");
    EXPECT_EQ(summary.Get("attribute.version"), "2.21");
    EXPECT_EQ(summary.Get("attribute.webService"), "a\"b<c&d");
    EXPECT_EQ(summary.Get("attribute.localEnd"), std::to_string(DateTime(638000000000000000ULL, false).GetLocalTicks()));
    EXPECT_EQ(summary.All("machine"), (std::vector<std::string>{"A", "A.1", "Unknown", "B"}));
    EXPECT_EQ(summary.All("device"), (std::vector<std::string>{"sda", "sdb", "sdc"}));
    EXPECT_EQ(summary.All("entry").size(), 50u);
    SaveXmlArtifact("plog-encrypted.xml", ReadWholeFile(session->temp.File("document.xml")));
    // Every trace line of the build is the text it means.
    EXPECT_EQ(LogCount("format error"), 0) << ::testing::PrintToString(LogLines("format error"));

    // One flipped payload byte, the header untouched: the HMAC no longer holds.
    std::string bytes = ReadWholeFile(log);
    bytes[bytes.size() - 40] ^= 0x01;
    std::string flipped = session->out.File("flipped.zelvan");
    WriteWholeFile(flipped, bytes);
    CommandResult result = TryReadLog(flipped, pair.privatePath);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_NE(result.output.find("HMAC mismatch"), std::string::npos) << result.output;
}

// Entries that compress poorly, so that the stream spans many of the writer's pieces.
std::string NoisyEntryLine(int i)
{
    uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 1;
    std::string noise;
    for (int c = 0; c < 160; ++c)
    {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>('A' + (seed >> 16) % 26));
    }
    return "<macentry machine=\"1\" n=\"" + std::to_string(i) + "\" noise=\"" + noise + "\"/>";
}

// Compression, encryption and writing overlap on two threads; the stored stream stays byte for
// byte the one a single deflate call gives, in both formats.
TEST_F(PLogWriterTest, TheStoredStreamIsTheDocumentDeflatedInOneCall)
{
    TestKeys::Pair const& pair = TestKeys::Get().Bits(2048);
    for (bool encrypted : {false, true})
    {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        auto session = Session();
        session->SetRecords(0, 1);
        if (encrypted)
        {
            LoadPublicKey(session->key, pair.publicPem);
            session->writer->_rsaKey = &session->key;
        }
        session->Begin();
        for (int i = 0; i < 20000; ++i)
            session->Entry(NoisyEntryLine(i));
        std::string log = session->out.File(encrypted ? "big.zelvan" : "big.qorva");
        ASSERT_EQ(session->Build(log), 0) << ::testing::PrintToString(Log());

        std::string documentPath = session->temp.File("document.xml"), streamPath = session->temp.File("stream.bin");
        LogSummary summary = ReadLog(log, pair.privatePath, documentPath, streamPath);
        EXPECT_EQ(summary.All("entry").size(), 20000u);
        std::string document = ReadWholeFile(documentPath), stream = ReadWholeFile(streamPath);
        // Past several input pieces and many pipe chunks.
        ASSERT_GT(document.size(), 3u << 20);
        ASSERT_GT(stream.size(), 2u << 20);
        if (encrypted)
        {
            EXPECT_TRUE(stream == DeflateInOneCall(document, 31));
        }
        else
        {
            // The plain log's stream holds everything after the start tag's line.
            size_t body = document.find('\n', sizeof "<?xml" ) + 1;
            body = document.find('\n', body) + 1;
            EXPECT_TRUE(stream == DeflateInOneCall(document.substr(body), 15));
        }
        std::remove(documentPath.c_str());
        std::remove(streamPath.c_str());
    }
}

// Only the exact endings swap, and only towards the format actually written.
TEST_F(PLogWriterTest, TheFormatDecidesTheEnding)
{
    struct Case
    {
        bool key;
        char const* given;
        char const* written;
    };
    Case const cases[] = {
        {true, "log.qorva", "log.zelvan"},   {true, "log.QORVA", "log.QORVA"}, {true, "log.zelvan", "log.zelvan"},
        {true, "log.qorva.bak", "log.qorva.bak"}, {false, "log.zelvan", "log.qorva"}, {false, "log.Zelvan", "log.Zelvan"},
        {false, "log.txt", "log.txt"},
    };
    TestKeys::Pair const& pair = TestKeys::Get().Bits(2048);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.given);
        auto session = Session();
        session->SetRecords(0, 1);
        if (c.key)
        {
            LoadPublicKey(session->key, pair.publicPem);
            session->writer->_rsaKey = &session->key;
        }
        session->Begin();
        session->Entry(EntryLine(0));
        ASSERT_EQ(session->Build(session->out.File(c.given)), 0);
        EXPECT_EQ(FolderNames(session->out.Path()), (std::vector<std::string>{c.written}));
        LogSummary summary = ReadLog(session->out.File(c.written), pair.privatePath);
        EXPECT_EQ(summary.Get("format"), c.key ? "encrypted" : "plain");
        if (c.key)
        {
            EXPECT_EQ(summary.Get("keyId"), "");
        }
        EXPECT_EQ(LogCount(session->out.File(c.written) + " completed status=0"), 1);
    }
}

TEST_F(PLogWriterTest, ASessionWithoutEntriesGivesAnEmptyCompleteDocument)
{
    auto session = Session(Inventory);
    session->Begin();
    ASSERT_EQ(session->Build(session->out.File("empty.qorva")), 0);
    LogSummary summary = ReadLog(session->out.File("empty.qorva"));
    EXPECT_EQ(summary.Get("attribute.machineCount"), "0");
    EXPECT_EQ(summary.Get("attribute.deviceCount"), "0");
    EXPECT_EQ(summary.Get("attribute.entryCount"), "0");
    EXPECT_EQ(summary.Get("attribute.localEnd"), "0");
    EXPECT_TRUE(summary.All("machine").empty());
    EXPECT_TRUE(summary.All("device").empty());
    EXPECT_TRUE(summary.All("interface").empty());
}

// The owner decides on the posted count, which the main thread sees at once; the writer's own
// count stops at the build, and entries posted after it never reach the file.
TEST_F(PLogWriterTest, EntriesAfterTheBuildAreDroppedUncounted)
{
    auto session = Session();
    session->SetRecords(0, 1);
    session->Begin();
    session->Entry(EntryLine(1));
    EXPECT_EQ(session->writer->_postedEntryCount.load(), 1);
    session->Entry(EntryLine(2));
    session->writer->CompressToFile(NeverNull<TargetManager>(collector.get()), String(session->out.File("x.qorva")),
                                    false);
    session->Entry(EntryLine(3));
    EXPECT_EQ(session->writer->_postedEntryCount.load(), 3);
    ASSERT_TRUE(collector->PumpUntilCount("OnCompressionComplete", 1));
    session->writer->Close(NeverNull<TargetManager>(collector.get()));
    EXPECT_EQ(session->writer->_entryCount.load(), 2);
    LogSummary summary = ReadLog(session->out.File("x.qorva"));
    EXPECT_EQ(summary.All("entry"), (std::vector<std::string>{EntryLine(1), EntryLine(2)}));
    EXPECT_EQ(summary.Get("attribute.entryCount"), "2");
}

TEST_F(PLogWriterTest, CancelRemovesTheSessionFilesAndReports)
{
    auto session = Session();
    session->Begin();
    session->Entry(EntryLine(1));
    session->CancelAndWait();
    EXPECT_TRUE(TemporaryFilesIn(session->temp.Path()).empty());
    EXPECT_TRUE(FolderNames(session->out.Path()).empty());
    EXPECT_EQ(collector->Count("OnCancelComplete"), 1);
}

// The session ends while the manager stops polling: the writer's reports still arrive, on the
// pumping thread.
TEST_F(PLogWriterTest, CompletionArrivesWhileTheManagerStops)
{
    auto session = Session();
    session->SetRecords(0, 1);
    session->Begin();
    session->Entry(EntryLine(1));
    collector->StopPolling();
    ASSERT_EQ(session->Build(session->out.File("x.qorva")), 0);
    std::vector<Callback> done = collector->Callbacks("OnCompressionComplete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].thread, std::this_thread::get_id());
}

// A guest-VM result reaches the writer through the framework's one-call interface: the inventory
// is written again at the build, with what changed since the session began.
TEST_F(PLogWriterTest, AGuestVmResultHasTheInventoryWrittenAgain)
{
    auto session = Session();
    MarkAllSampled(*session);
    session->Begin();
    session->Entry(EntryLine(1));
    // The first flush comes before the entry on the writer thread; the machine is not read after it.
    ASSERT_TRUE(collector->PumpUntil([&] { return session->writer->_entryCount.load() == 1; }));
    session->GetMachine(0)._Manufacturer.Copy(String("Later Corp"));
    GuestVmPerfPollResult result;
    result.UpdateZelvanFile(NeverNull<IPLogWriterInvalidation>(session->writer.get()));
    ASSERT_EQ(session->Build(session->out.File("x.qorva"), true), 0);
    EXPECT_NE(ReadWholeFile(session->out.File("x.qorva.xml")).find("manufacturer=\"Later Corp\""), std::string::npos);
}

// The final name is never written over, whatever stands there; nothing half-made stays beside it
// and the collected data are kept beside it under names of their own.
TEST_F(PLogWriterTest, AnOccupiedNameFailsTheBuildAndKeepsTheData)
{
    struct Case
    {
        char const* name;
        char const* occupied;
        bool directory;
        bool copy;
    };
    Case const cases[] = {
        {"file at the log's name", "x.qorva", false, false},
        {"folder at the log's name", "x.qorva", true, false},
        {"file at the copy's name", "x.qorva.xml", false, true},
        {"file at the log's name, copy asked for", "x.qorva", false, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        state.Trace().Clear();
        auto session = Session();
        session->SetRecords(0, 1);
        session->Begin();
        session->Entry(EntryLine(1));
        std::string occupied = session->out.File(c.occupied);
        if (c.directory)
            fs::create_directory(occupied);
        else
            WriteWholeFile(occupied, "someone else's file");
        EXPECT_NE(session->Build(session->out.File("x.qorva"), c.copy), 0);
        std::vector<std::string> left{c.occupied, "x.qorva.entries.xml", "x.qorva.machines-and-devices.xml"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FolderNames(session->out.Path()), left);
        if (!c.directory)
        {
            EXPECT_EQ(ReadWholeFile(occupied), "someone else's file");
        }
        EXPECT_EQ(LogCount("failed with error 17 (File exists)."), 1) << ::testing::PrintToString(Log());
        ExpectDataKept(*session, session->out.File("x.qorva"));
        EXPECT_NE(session->writer->_status, 0);
    }
}

// The mapping pairs each plain name with the pseudonym the log carries, machine by machine with
// their data centres and guests, then the interfaces, each line ending in CR LF.
TEST_F(PLogWriterTest, AnonymousModeWritesTheMappingBesideTheLog)
{
    std::string const inventory = R"({"servers":[
      {"name":"host1","protocol":"linux","operatingSystem":"Linux",
       "custom":[{"name":"datacenter","value":"DC-North"},{"name":"other","value":"x"}],
       "guestVMs":[{"name":"vm1","id":"uuid-1","hostname":"vm1.example"},{"name":"vm2","id":"uuid-2"}],
       "nics":[{"displayName":"eth0","internalName":"eth0","speed":1000}],
       "disks":[{"name":"sda","blockSize":512,"blocks":10,"blocksFree":5,"blocksUsed":5}]},
      {"name":"host2","protocol":"linux","operatingSystem":"Linux",
       "disks":[{"name":"nvme0n1","blockSize":512,"blocks":10,"blocksFree":5,"blocksUsed":5}]}]})";
    auto session = Session(inventory);
    MarkAllSampled(*session);
    StaticState::Instance()->_anonymous = true;
    session->Begin();
    session->Entry(EntryLine(1));
    ASSERT_EQ(session->Build(session->out.File("anon.qorva")), 0);
    StaticState::Instance()->_anonymous = false;

    auto line = [](char const* format, std::string const& name) {
        AnonName pair;
        pair.Set(format, String(name));
        return name + " = " + Text(pair.GetAnonymized()) + "\r\n";
    };
    std::string expected = line(AnonName::SERVER_FORMAT, "host1") + line(AnonName::DATACENTER_FORMAT, "DC-North") +
                           line(AnonName::GUEST_FORMAT, "vm1") + line(AnonName::GUEST_ID_FORMAT, "uuid-1") +
                           line(AnonName::GUEST_HOSTNAME_FORMAT, "vm1.example") + line(AnonName::GUEST_FORMAT, "vm2") +
                           line(AnonName::GUEST_ID_FORMAT, "uuid-2") + line(AnonName::SERVER_FORMAT, "host2") +
                           line(AnonName::DISK_FORMAT, "sda") + line(AnonName::DISK_FORMAT, "nvme0n1") +
                           line(AnonName::NIC_FORMAT, "eth0");
    EXPECT_EQ(ReadWholeFile(session->out.File("anon.qorva.anon.txt")), expected);
    EXPECT_EQ(line(AnonName::SERVER_FORMAT, "host1").size(), std::string("host1 = Server ").size() + 16 + 2);
    // The log carries the same pseudonyms.
    LogSummary summary = ReadLog(session->out.File("anon.qorva"));
    std::vector<std::string> machines = summary.All("machine");
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0] + "\r\n", line(AnonName::SERVER_FORMAT, "host1").substr(std::string("host1 = ").size()));
    std::vector<std::string> devices = summary.All("device");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1] + "\r\n", line(AnonName::DISK_FORMAT, "nvme0n1").substr(std::string("nvme0n1 = ").size()));
}

} // namespace
} // namespace Qorva::Test
