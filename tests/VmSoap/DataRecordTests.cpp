// The data records sent to the collection service: a whole batch written and read back,
// which members are always written, and how misplaced children end the reading.
#include <gtest/gtest.h>

#include <string>

#include "Support/SoapXmlDocuments.h"
#include "VmSoap/Ostiv_OstivDataType_ostivdata.h"
#include "VmSoap/SoapXmlOstiv.h"

namespace Qorva {
namespace {

// Records are filled in code, written as XML and compared with exact text, or read back and
// compared by writing them again. FullServer and FullBatch, helped by AddCustom and Utc, supply
// the large document for the first test; the other tests build small records on the spot.
// Attributes are found by name and may be missing, but child elements are read in one fixed order,
// and the first child that does not fit stops the reading without an error. Measured values are
// written with one decimal, so the sample data keeps to values that survive this.
[[maybe_unused]] bool const KeepDocuments = Test::KeepWrittenDocuments("soap");

using Test::ParsedXml;
using Test::ReadAs;
using Test::SaveAndLint;
using Test::Text;
using Test::WriteDocumentAs;
using Test::WriteDocument;

std::string const Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Begins with a space so that it can follow a tag name or another declaration directly. The exact
// comparisons expect it after the default namespace and before the record's own attributes.
std::string const SchemaDecls = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Being a function, it reads the namespace when a test calls it and not while static objects are
// being initialized, an order that is not fixed between source files.
std::string DataDefault()
{
    return " xmlns=\"" + Text(SoapXmlOstiv::ostivdata.uri) + "\"";
}

// Expected times go through the same parser as the data, and the tests compare ticks, so no time
// has to be spelled out as a number.
DateTime Utc(char const* text)
{
    DateTime t;
    t.SetFromXsdDateTime(StaticString(text));
    return t;
}

// Works for every record type with a Custom list; here these are the application, the disk, the
// server and the guest update.
template <class T> void AddCustom(T& owner, char const* name, char const* value)
{
    auto* pair = new Ostiv_KeyValueType_ostivdata();
    pair->name = name;
    pair->value = value;
    owner.Custom.Add(pair);
}

// Gives a server with one or more entries in each child list. Only the id differs between two
// calls, so the test can tell the second server from the first by it. The caller adds the returned
// pointer to a Server list.
Ostiv_ServerType_ostivdata* FullServer(int id)
{
    auto* server = new Ostiv_ServerType_ostivdata();
    server->id = id;
    // Quotes, angle brackets, an ampersand and a letter outside ASCII have to survive being
    // written into an attribute and read back.
    server->name = "db \"primary\" <01> & é";
    server->os = "Linux 6.1";
    server->cpu = "Xeon";
    server->clockSpeedGHz = 2.5;
    server->cores = 16;
    server->sockets = 2;
    // One decimal and exactly representable in binary, so it can be compared for equality after
    // the round trip.
    server->physMemKBs = 65536.5;
    server->vmGuestMemoryReservePool = 4096;
    server->virtualServer = true;
    server->hostsVMs = true;
    server->nosupqueuedepth = true;
    server->nosupsplitlatency = true;
    server->nosupsatcore = true;
    server->manufacturer = "Maker";
    server->model = "M1";
    server->serviceTag = "ST-1";
    server->net10Gb = 2;
    server->net1Gb = 4;
    server->net100Mb = 1;
    server->domain = "example.invalid";
    server->gvmcount = 1;
    server->hostedBy = 7;
    server->cluster = "c1";

    auto* app = new Ostiv_InstalledAppType_ostivdata();
    app->name = "openssl";
    app->version = "3.0.11";
    app->servicePack = "1";
    AddCustom(*app, "arch", "amd64");
    server->App.Add(app);
    for (int i = 0; i < 2; ++i) {
        auto* disk = new Ostiv_DiskType_ostivdata();
        // Gives the ids 10 and 11, the same numbers that the disk samples in FullBatch carry in
        // dev.
        disk->id = 10 + i;
        disk->clusterId = 1;
        disk->name = i == 0 ? "sda" : "sdb";
        disk->serialNumber = "SN";
        disk->blockSize = 512;
        // The largest unsigned 64-bit value; reading it through a signed type would not return it.
        disk->blocks = 18446744073709551615ULL;
        disk->blocksUsed = 1000;
        disk->vendor = "V";
        disk->wwn = "naa.1";
        disk->hba = "host0";
        AddCustom(*disk, "path", "/dev/sda");
        server->Disk.Add(disk);
    }
    auto* nic = new Ostiv_NetworkInterfaceType_ostivdata();
    // The network sample in FullBatch uses the same id, 20.
    nic->id = 20;
    nic->name = "eth0";
    // Ten thousand million does not fit in 32 bits, whose unsigned limit is 4294967295.
    nic->speed = 10000000000LL;
    server->Net.Add(nic);
    auto* process = new Ostiv_RunningProcessType_ostivdata();
    process->name = "postgres";
    process->cpu = 50;
    process->r = 1;
    process->w = 2;
    process->pf = 3;
    // A negative number checks that the sign is written and read.
    process->mem = -1;
    server->Process.Add(process);
    auto* guest = new Ostiv_GuestVmType_ostivdata();
    guest->name = "vm1";
    guest->os = "Linux";
    guest->vcpu = 2;
    guest->memory = 2048;
    guest->memUsed = 1024;
    guest->diskSize = 100;
    guest->diskUsed = 50;
    guest->running = true;
    guest->uid = "uid-1";
    guest->guestDiskCap = 90;
    guest->guestDiskUsed = 45;
    guest->vmwareTools = "none";
    guest->consumedMem = 900;
    guest->hostname = "vm1.example.invalid";
    server->Guest.Add(guest);
    AddCustom(*server, "kernel", "6.1.0");
    return server;
}

// Puts at least one entry into each of the batch's lists used by the order check. The caller owns
// the result; the test puts it straight into a unique_ptr.
Ostiv_OstivDataType_ostivdata* FullBatch()
{
    // The last second of a leap day, where a slip in the calendar arithmetic would change the
    // date.
    DateTime const ts = Utc("2024-02-29T23:59:59Z");
    auto* batch = new Ostiv_OstivDataType_ostivdata();
    for (char const* message : {"first", "second line"}) {
        auto* trace = new Ostiv_TraceEventType_ostivdata();
        trace->ts = ts;
        trace->m = message;
        batch->Trace.Add(trace);
    }
    auto* discovery = new Ostiv_DiscoveryCompleteType_ostivdata();
    discovery->generateUncompressedXml = true;
    discovery->shareWithPartner = true;
    discovery->timestamp = Utc("2024-02-29T12:00:00Z");
    discovery->durationHours = 24;
    discovery->durationMinutes = 30;
    // Negative and not a whole number of hours: five and a half hours, with a minus sign.
    discovery->utcOffsetMinutes = -330;
    discovery->collectorRunName = "run";
    discovery->projectName = "project";
    discovery->Server.Add(FullServer(1));
    discovery->Server.Add(FullServer(2));
    batch->DiscoveryComplete.Set(discovery, true);
    for (int dev : {10, 11}) {
        auto* d = new Ostiv_DiskPerformanceRecordType_ostivdata();
        d->ts = ts;
        d->dev = dev;
        d->ri = 1.5;
        // 2.1 has no exact binary form, but the text 2.1 reads back as the same double. A value
        // with more decimals would be rounded in writing and would no longer equal the original.
        d->wi = 2.1;
        d->rbps = 1000.5;
        d->wbps = 0.1;
        d->rz = 8.0;
        d->wz = 16.0;
        d->rl = 0.3;
        d->wl = 0.7;
        d->qd = 1.2;
        batch->d.Add(d);
    }
    auto* s = new Ostiv_ServerPerformanceRecordType_ostivdata();
    s->ts = ts;
    s->mac = 1;
    s->fm = 512.5;
    s->cpu = 99.9;
    // Above 2147483647, so it needs an unsigned 32-bit type or a wider one.
    s->pfs = 4000000000u;
    s->sc = 3;
    batch->s.Add(s);
    auto* n = new Ostiv_NetworkInterfacePerformanceRecordType_ostivdata();
    n->ts = ts;
    n->id = 20;
    n->rx = 10.5;
    n->tx = 0.5;
    batch->n.Add(n);
    auto* gvm = new Ostiv_GuestVmUpdateType_ostivdata();
    gvm->instanceUuid = "u-1";
    AddCustom(*gvm, "cpu", "12");
    batch->gvm.Add(gvm);
    return batch;
}

// Looks at the order of the tags first, then at the equality of the second writing, and finally at
// single values chosen for their range, sign or escaping.
TEST(DataBatch, IsWrittenInMemberOrderAndReadsBackEqual)
{
    std::unique_ptr<Ostiv_OstivDataType_ostivdata> batch(FullBatch());
    std::string const written = WriteDocument(*batch);
    SaveAndLint("soap", "data-batch.xml", written);

    // The space after each name keeps short tags apart from longer ones. Application and disk have
    // Custom entries too, so the name kernel picks out the server's own, which must follow its
    // guests.
    char const* order[] = {"<Trace ", "<DiscoveryComplete ", "<Server ", "<App ", "<Disk ", "<Net ", "<Process ",
                           "<Guest ", "<Custom name=\"kernel\"", "<d ", "<s ", "<n ", "<gvm "};
    size_t last = 0;
    for (char const* tag : order) {
        // Each search starts where the previous tag was found, so a tag that occurs only earlier
        // in the text counts as missing.
        size_t const at = written.find(tag, last);
        ASSERT_NE(at, std::string::npos) << tag << " missing or out of order";
        last = at;
    }

    ParsedXml parsed(written);
    auto read = ReadAs<Ostiv_OstivDataType_ostivdata>(parsed);
    // Equal text shows that reading lost or changed nothing that writing puts out.
    EXPECT_EQ(WriteDocument(*read), written);

    ASSERT_EQ(read->Trace.Count(), 2);
    EXPECT_EQ(Text(read->Trace[1]->m), "second line");
    EXPECT_EQ(read->Trace[0]->ts.GetTicks(), Utc("2024-02-29T23:59:59Z").GetTicks());
    ASSERT_FALSE(read->DiscoveryComplete.IsNull());
    EXPECT_EQ(read->DiscoveryComplete->utcOffsetMinutes, -330);
    ASSERT_EQ(read->DiscoveryComplete->Server.Count(), 2);
    Ostiv_ServerType_ostivdata* server = read->DiscoveryComplete->Server[1];
    EXPECT_EQ(server->id, 2);
    EXPECT_EQ(Text(server->name), "db \"primary\" <01> & é");
    EXPECT_TRUE(server->nosupsatcore);
    EXPECT_EQ(server->physMemKBs, 65536.5);
    ASSERT_EQ(server->Disk.Count(), 2);
    EXPECT_EQ(server->Disk[1]->blocks, 18446744073709551615ULL);
    EXPECT_EQ(server->Net[0]->speed, 10000000000LL);
    EXPECT_EQ(server->Process[0]->mem, -1);
    EXPECT_TRUE(server->Guest[0]->running);
    ASSERT_EQ(read->d.Count(), 2);
    EXPECT_EQ(read->d[0]->wi, 2.1);
    EXPECT_EQ(read->s[0]->pfs, 4000000000u);
    EXPECT_EQ(read->s[0]->cpu, 99.9);
    EXPECT_EQ(Text(read->gvm[0]->Custom[0]->value), "12");
}

// A record with nothing filled in still writes certain attributes, as zeros or empty texts, and
// leaves others out. Each case fixes the complete text, so it checks both groups as well as the
// order of the attributes.
TEST(DataBatch, WrittenRecordsAlwaysCarryTheirRequiredMembers)
{
    struct Case
    {
        char const* what;
        // Held through the base class so that one loop can write records of different types. The
        // pointer cannot be copied, which is why the records are moved into the array and the loop
        // takes each case by reference.
        std::unique_ptr<soapXmlElement> element;
        std::string expected;
    };
    auto disk = std::make_unique<Ostiv_DiskType_ostivdata>();
    auto server = std::make_unique<Ostiv_ServerType_ostivdata>();
    auto serverWithoutSatCores = std::make_unique<Ostiv_ServerType_ostivdata>();
    serverWithoutSatCores->nosupsatcore = true;
    auto trace = std::make_unique<Ostiv_TraceEventType_ostivdata>();
    trace->ts = Utc("2024-01-01T00:00:00Z");
    auto sample = std::make_unique<Ostiv_DiskPerformanceRecordType_ostivdata>();
    sample->ts = Utc("2024-01-01T00:00:00Z");
    // More decimals than are written: the expected text has 12.3.
    sample->ri = 12.345;

    // The %s is only a marker for serverLine to replace; no formatting function reads it. Members
    // such as cpu, cores and hostedBy are absent because a new server does not write them.
    std::string const serverAttrs = " id=\"0\" name=\"\" os=\"\" physMemKBs=\"0.0\" nosupsatcore=\"%s\" manufacturer=\"\""
                                    " model=\"\" serviceTag=\"\" net10Gb=\"0\" net1Gb=\"0\" net100Mb=\"0\" domain=\"\"";
    // Works on a copy of the attributes, so the marker is still there for the second call. The
    // replacement takes out the two characters of the marker and puts in true or false.
    auto serverLine = [&](char const* satCores) {
        std::string attrs = serverAttrs;
        attrs.replace(attrs.find("%s"), 2, satCores);
        return "<ServerType" + DataDefault() + SchemaDecls + attrs + "></ServerType>\n";
    };
    // The disk writes six attributes and none of its descriptive texts, whereas a trace event
    // writes its message element even when the message is empty.
    Case cases[] = {
        {"empty disk: no serial, vendor, wwn or hba", std::move(disk),
         "<DiskType" + DataDefault() + SchemaDecls +
             " id=\"0\" clusterId=\"0\" name=\"\" blockSize=\"0\" blocks=\"0\" blocksUsed=\"0\"></DiskType>\n"},
        {"new server", std::move(server), serverLine("false")},
        {"server without saturated cores", std::move(serverWithoutSatCores), serverLine("true")},
        {"empty batch", std::make_unique<Ostiv_OstivDataType_ostivdata>(),
         "<OstivDataType" + DataDefault() + SchemaDecls + "></OstivDataType>\n"},
        {"trace event with an empty message", std::move(trace),
         "<TraceEventType" + DataDefault() + SchemaDecls + " ts=\"2024-01-01T00:00:00Z\"><m></m>\n</TraceEventType>\n"},
        {"sample rates at one decimal", std::move(sample),
         "<DiskPerformanceRecordType" + DataDefault() + SchemaDecls +
             " ts=\"2024-01-01T00:00:00Z\" dev=\"0\" ri=\"12.3\" wi=\"0.0\" rbps=\"0.0\" wbps=\"0.0\" rz=\"0.0\""
             " wz=\"0.0\" rl=\"0.0\" wl=\"0.0\" qd=\"0.0\"></DiskPerformanceRecordType>\n"},
    };
    for (Case& c : cases)
        EXPECT_EQ(WriteDocument(*c.element), Head + c.expected) << c.what;
}

// Both values are tried, because false alone would also pass if the attribute were never read.
TEST(DataBatch, SatCoreFlagReadsBackAsWritten)
{
    for (bool flag : {false, true}) {
        Ostiv_ServerType_ostivdata server;
        server.nosupsatcore = flag;
        ParsedXml parsed(WriteDocument(server));
        EXPECT_EQ(ReadAs<Ostiv_ServerType_ostivdata>(parsed)->nosupsatcore, flag);
    }
    // A record without the attribute keeps the value a new server holds.
    ParsedXml parsed("<ServerType" + DataDefault() + " id=\"1\"/>");
    EXPECT_FALSE(ReadAs<Ostiv_ServerType_ostivdata>(parsed)->nosupsatcore);
}

TEST(DataBatch, MisplacedChildrenEndTheReading)
{
    std::string const ns = DataDefault();
    {
        // Disk samples after the machine samples are ignored; the order is fixed.
        ParsedXml parsed("<OstivDataType" + ns + "><s mac=\"1\"/><d dev=\"1\"/><n id=\"1\"/></OstivDataType>");
        // The machine sample is read first, and a disk sample can no longer follow it. The reading
        // stops there, so the network sample is not reached either, although its own place after
        // the machine sample would be right.
        auto batch = ReadAs<Ostiv_OstivDataType_ostivdata>(parsed);
        EXPECT_EQ(batch->s.Count(), 1);
        EXPECT_EQ(batch->d.Count(), 0);
        EXPECT_EQ(batch->n.Count(), 0);
    }
    {
        // The message is taken only as the first child.
        ParsedXml parsed("<TraceEventType" + ns + " ts=\"2024-01-01T00:00:00Z\"><x/><m>late</m></TraceEventType>");
        auto trace = ReadAs<Ostiv_TraceEventType_ostivdata>(parsed);
        EXPECT_TRUE(trace->m.empty());
        // The time is an attribute and is read even though the children gave nothing.
        EXPECT_EQ(trace->ts.GetTicks(), Utc("2024-01-01T00:00:00Z").GetTicks());
    }
    {
        // A child of the right name in another namespace ends the reading.
        ParsedXml parsed("<OstivDataType" + ns +
                         "><DiscoveryComplete collectorRunName=\"a\"/><d dev=\"1\"/>"
                         "<s xmlns=\"urn:elsewhere\" mac=\"1\"/><s mac=\"2\"/></OstivDataType>");
        // The disk sample before the foreign element is kept. The second machine sample has the
        // right namespace but comes after the stop, so the count stays at zero.
        auto batch = ReadAs<Ostiv_OstivDataType_ostivdata>(parsed);
        ASSERT_FALSE(batch->DiscoveryComplete.IsNull());
        EXPECT_EQ(Text(batch->DiscoveryComplete->collectorRunName), "a");
        EXPECT_EQ(batch->d.Count(), 1);
        EXPECT_EQ(batch->s.Count(), 0);
    }
    {
        // Missing attributes keep the constructed values; unknown ones are ignored.
        ParsedXml parsed("<KeyValueType" + ns + " name=\"n\" colour=\"red\"/>");
        auto pair = ReadAs<Ostiv_KeyValueType_ostivdata>(parsed);
        // The unknown colour attribute does not disturb the reading of name.
        EXPECT_EQ(Text(pair->name), "n");
        EXPECT_TRUE(pair->value.empty());
    }
}

} // namespace
} // namespace Qorva
