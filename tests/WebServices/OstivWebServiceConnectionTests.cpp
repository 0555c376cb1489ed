// The collection web-service connection against the stateful loopback stand-in of the service:
// a whole run, negotiation and its redirects, batches, failures, reconnection, close and give-up,
// and the message log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/Framework/StaticState.h"
#include "Core/Net/NetTestSupport.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Time/DateTime.h"
#include "Support/Gate.h"
#include "Support/OstivServiceStandIn.h"
#include "Support/PeerProcess.h"
#include "Support/Subprocess.h"
#include "Support/TcpSockets.h"
#include "Support/TestCollector.h"
#include "Support/TestStrings.h"
#include "Support/TestTargets.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogInterfaceEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

class RecordingCallback : public IOstivWebServiceConnectionCallback
{
public:
    void OnOWSConnectionError(int invalidCertificate) override
    {
        argument = invalidCertificate;
        ++errors;
    }
    void OnOWSUnreachable(IString const& shownAddress, IString const& cause) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        unreachable.push_back({string_span(shownAddress).std_str(), string_span(cause).std_str()});
    }
    void OnOWSRetrying(IString const& shownAddress, IString const& cause) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        retrying.push_back({string_span(shownAddress).std_str(), string_span(cause).std_str()});
    }
    void OnOWSFailed(IString const& shownAddress, IString const& cause, bool) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        failed.push_back({string_span(shownAddress).std_str(), string_span(cause).std_str()});
    }
    void OnOWSClosed() override {}
    void OnOWSRedirected(IString const& shownFrom, IString const& shownTarget, IString const& how) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        redirected.push_back({string_span(shownFrom).std_str(), string_span(shownTarget).std_str(),
                              string_span(how).std_str()});
    }
    void OnOWSRedirectRefused(IString const& shownTarget, RedirectRefusal refusal) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        refusals.push_back({string_span(shownTarget).std_str(), refusal});
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, RedirectRefusal>> refusals;
    std::vector<std::pair<std::string, std::string>> unreachable;
    std::vector<std::pair<std::string, std::string>> retrying;
    std::vector<std::pair<std::string, std::string>> failed;
    // From, to, how.
    std::vector<std::vector<std::string>> redirected;
    std::atomic<int> errors{0};
    std::atomic<int> argument{-1};
};

// The connection with the records it holds in view.
class ObservedConnection : public OstivWebServiceConnection
{
public:
    using OstivWebServiceConnection::OstivWebServiceConnection;
    using OstivWebServiceConnection::WaitingRecords;
    using OstivWebServiceConnection::FlushesDone;
};

// The value of an attribute or the text of a child element in an XML body ("" when absent).
std::string Attribute(std::string const& xml, std::string const& name)
{
    std::smatch match;
    return std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\"")) ? match[1].str() : "";
}
std::string Child(std::string const& xml, std::string const& name)
{
    std::smatch match;
    return std::regex_search(xml, match, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? match[1].str() : "";
}

std::vector<std::string> Operations(std::vector<std::string> const& requests)
{
    std::vector<std::string> operations;
    for (std::string const& request : requests)
        operations.push_back(JsonField(request, "operation"));
    return operations;
}

std::string Header(std::string const& request, std::string const& name)
{
    std::string const headers = JsonField(request, "headers");
    std::smatch match;
    return std::regex_search(headers, match, std::regex("\\[\"" + name + "\", \"((?:[^\"\\\\]|\\\\.)*)\"\\]"))
               ? std::regex_replace(match[1].str(), std::regex("\\\\\""), "\"")
               : "<none>";
}

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.MetaTag()->CollectorId = "collector-7";
        StaticState::Instance()->_soapTrace = false;
        machine.reset(Machine::Allocate(String("linux"), String("host-1")).Release());
        machine->SetOperatingSystem(String("Linux 6.1"));
        SetClock(0);
    }

    // The connection's clock stands still unless a test moves it: pushes happen on Flush and
    // at the start only.
    std::unique_ptr<ObservedConnection> Connect(std::string const& url, bool logMessages = false)
    {
        return std::make_unique<ObservedConnection>(
            NeverNull<IOstivWebServiceConnectionCallback>(&callback),
            NeverNull<SslCertificate>(&state.MetaTag()->_clientCertificate), String(url), logMessages, true,
            [this] { return DateTime(clockTicks.load(), false); });
    }
    void SetClock(int secondsFromStart) { clockTicks = clockStart + uint64_t(secondsFromStart) * 10000000u; }

    // Registers the machine, begins and completes the discovery of a 10-minute session.
    void Begin(OstivWebServiceConnection& connection)
    {
        connection.AddMachineToDiscoveryList(NeverNull<Machine>(machine.get()));
        connection.BeginConnection();
        connection.DiscoveryComplete(0, false, false, DateTime::UtcNow());
    }

    // One poll's records (disk numbers from `firstDisk`), handed over and pushed at once.
    void Poll(OstivWebServiceConnection& connection, int disks, int servers = 0, int interfaces = 0, int guests = 0,
              int firstDisk = 0)
    {
        HandOver(connection, disks, servers, interfaces, guests, firstDisk);
        connection.Flush();
    }

    // One poll's records handed over for the next push; the server records name `machineId`
    // (the fixture's machine when negative).
    void HandOver(OstivWebServiceConnection& connection, int disks, int servers = 0, int interfaces = 0,
                  int guests = 0, int firstDisk = 0, int machineId = -1)
    {
        for (int i = 0; i < disks; ++i) {
            auto* record = new Ostiv_DiskPerformanceRecordType_ostivdata();
            record->dev = firstDisk + i;
            record->ts = DateTime::UtcNow();
            connection.AddDiskPerformanceRecord(record);
        }
        for (int i = 0; i < servers; ++i) {
            auto* record = new Ostiv_ServerPerformanceRecordType_ostivdata();
            record->mac = machineId >= 0 ? machineId : static_cast<int>(machine->GetId());
            connection.AddServerPerformanceRecord(record);
        }
        for (int i = 0; i < interfaces; ++i) {
            auto* record = new Ostiv_NetworkInterfacePerformanceRecordType_ostivdata();
            record->id = i;
            record->rx = 1234.5;
            record->tx = 0.5;
            connection.AddNetworkInterfacePerformanceRecord(record);
        }
        for (int i = 0; i < guests; ++i) {
            auto* record = new Ostiv_GuestVmUpdateType_ostivdata();
            record->instanceUuid = "guest";
            connection.AddGuestVmUpdate(record);
        }
        connection.EndPerformanceEntries();
    }

    // Flushes and waits until the worker has carried the flush out, its push answered, before the
    // test moves the clock or hands more over: a refusal is timed by the clock of its own step.
    static void FlushAndWait(ObservedConnection& connection)
    {
        int const done = connection.FlushesDone();
        connection.Flush();
        WaitFor([&] { return connection.FlushesDone() > done; });
    }

    // The bound only guards against a hang: a flush of thousands of records under the sanitizers
    // can take a minute on a loaded machine.
    static void WaitFor(std::function<bool()> const& done)
    {
        for (auto deadline = std::chrono::steady_clock::now() + 120s; !done();) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
    }

    // How many times each of the disks 0 .. disks-1 arrived in an accepted data request.
    static std::vector<int> DiskArrivals(OstivServiceStandIn const& service, int disks)
    {
        std::vector<int> arrivals(static_cast<size_t>(disks), 0);
        std::vector<std::string> const requests = service.AllRequests();
        for (size_t i = 0; i < requests.size(); ++i) {
            if (JsonField(requests[i], "operation") != "CollectorRunSessionData" ||
                JsonField(requests[i], "outcome") != "ok")
                continue;
            std::string const body = service.Body(i + 1);
            for (size_t at = body.find(" dev=\""); at != std::string::npos; at = body.find(" dev=\"", at + 1)) {
                int const dev = std::stoi(body.substr(at + 6));
                EXPECT_TRUE(dev >= 0 && dev < disks) << dev;
                if (dev >= 0 && dev < disks)
                    ++arrivals[static_cast<size_t>(dev)];
            }
        }
        return arrivals;
    }

    // Accepted data requests the service has seen.
    static int AcceptedDataRequests(OstivServiceStandIn const& service)
    {
        int accepted = 0;
        for (std::string const& request : service.AllRequests())
            accepted += JsonField(request, "operation") == "CollectorRunSessionData" &&
                        JsonField(request, "outcome") == "ok";
        return accepted;
    }

    NetTest::NetState state;
    uint64_t const clockStart = DateTime::UtcNow().GetTicks();
    std::atomic<uint64_t> clockTicks{0};
    RecordingCallback callback;
    std::unique_ptr<Machine> machine;
};

TEST_F(ConnectionTest, StreamsARunFromNegotiationToEnd)
{
    OstivServiceStandIn service;
    String crsid;
    {
        auto connection = Connect(service.Address());
        Begin(*connection);
        Poll(*connection, 3, 1, 2);
        service.Requests(4);
        crsid = connection->GetCrsid();
        connection->Close(true);
        connection->Close(false);
    }
    std::vector<std::string> const requests = service.AllRequests();
    EXPECT_EQ(Operations(requests),
              (std::vector<std::string>{"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData",
                                        "CollectorRunSessionData", "EndCollectorRunSession"}))
        << service.ErrorOutput();
    EXPECT_EQ(Text(crsid), "crsid-1");
    EXPECT_EQ(callback.errors, 0);

    // Every request: the service's four header lines, the server name and the client certificate.
    char const* const names[] = {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData",
                                 "CollectorRunSessionData", "EndCollectorRunSession"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        EXPECT_EQ(JsonField(requests[i], "verdict"), "ok");
        EXPECT_EQ(Header(requests[i], "Content-Type"), "text/xml; charset=\"utf-8\"");
        EXPECT_EQ(Header(requests[i], "SOAPAction"),
                  std::string("\"http://ostiv.brenvale.com/ostivsvr/OstivPortType/") + names[i] + "Request\"");
        EXPECT_EQ(Header(requests[i], "Expect"), "100-continue");
        EXPECT_EQ(Header(requests[i], "CollectorId"), "collector-7");
        EXPECT_EQ(JsonField(requests[i], "sni"), "localhost");
        EXPECT_EQ(JsonField(requests[i], "client_certificate"), "Qorva Test Collector");
    }
    // Protocol 1.1 compresses the data bodies; the end request goes over the same session.
    EXPECT_EQ(JsonField(requests[0], "gzip"), "false");
    EXPECT_EQ(JsonField(requests[1], "gzip"), "false");
    EXPECT_EQ(JsonField(requests[2], "gzip"), "true");
    EXPECT_EQ(JsonField(requests[4], "gzip"), "true");

    std::string const negotiate = service.Body(1);
    EXPECT_TRUE(std::regex_search(negotiate, std::regex("<SupportedProtocol version=\"1.1\"></SupportedProtocol>\\s*"
                                                        "<SupportedProtocol version=\"1.0\"></SupportedProtocol>\\s*"
                                                        "<client>Ostiv.exe " +
                                                        std::string(StaticState::Instance()->_version) + "</client>")))
        << negotiate;

    // The discovery goes alone, then the records, each accepted request raising the checkpoint.
    std::string const discovery = service.Body(3);
    EXPECT_EQ(JsonField(requests[2], "discovery"), "true");
    EXPECT_EQ(JsonField(requests[2], "records"), "{\"d\": 0, \"s\": 0, \"n\": 0, \"gvm\": 0}");
    EXPECT_EQ(Attribute(discovery, "durationHours"), "0");
    EXPECT_EQ(Attribute(discovery, "durationMinutes"), "10");
    EXPECT_EQ(Attribute(discovery, "collectorRunName"), "host-1");
    EXPECT_EQ(Child(discovery, "checkpoint"), "0");
    EXPECT_EQ(JsonField(requests[3], "records"), "{\"d\": 3, \"s\": 1, \"n\": 2, \"gvm\": 0}");
    EXPECT_EQ(Child(service.Body(4), "checkpoint"), "1");
    EXPECT_NE(service.Body(4).find("rx=\"1234.5\" tx=\"0.5\""), std::string::npos) << service.Body(4);

    std::string const end = service.Body(5);
    EXPECT_EQ(Attribute(end, "UserClosed"), "true");
    EXPECT_EQ(Child(end, "crsid"), "crsid-1");
}

TEST_F(ConnectionTest, StartCarriesAVerifiableSignatureThatTheTraceDoesNotShow)
{
    OstivServiceStandIn service;
    {
        auto connection = Connect(service.Address("127.0.0.1"));
        connection->BeginConnection();
        service.Requests(2);
    }
    std::string const start = service.Body(2);
    // Children in the service's order.
    EXPECT_TRUE(std::regex_search(start, std::regex("<SupportedProtocol version=\"1.1\"></SupportedProtocol>\\s*"
                                                    "<Protocol>1.1</Protocol>\\s*<Timestamp>[^<]*</Timestamp>\\s*"
                                                    "<CollectorId>collector-7</CollectorId>\\s*"
                                                    "<Signature>[^<]*</Signature>")))
        << start;
    std::string const timestamp = Child(start, "Timestamp");
    EXPECT_TRUE(std::regex_match(timestamp, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"))) << timestamp;
    std::string const signature = Child(start, "Signature");
    ASSERT_EQ(signature.size(), 344u);

    TemporaryDirectory directory("ows-signature");
    TestCertificate const& client = TestCertificates::Shared().Client();
    WriteWholeFile(directory.File("signed"), "1.1" + timestamp + "collector-7");
    WriteWholeFile(directory.File("signature.b64"), signature + "\n");
    RunCommandOrThrow({"openssl", "base64", "-d", "-A", "-in", directory.File("signature.b64"), "-out",
                       directory.File("signature")});
    WriteWholeFile(directory.File("public.pem"),
                   RunCommandOrThrow({"openssl", "x509", "-in", client.certificatePath, "-pubkey", "-noout"}));
    EXPECT_NE(RunCommandOrThrow({"openssl", "dgst", "-sha256", "-verify", directory.File("public.pem"), "-signature",
                                 directory.File("signature"), directory.File("signed")})
                  .find("Verified OK"),
              std::string::npos);

    EXPECT_FALSE(state.Logged(signature.substr(0, 40)));
    EXPECT_TRUE(state.Logged("Signature: 344 characters"));
}

TEST_F(ConnectionTest, DiscoveryAndEntriesReachTheServiceAsTheirRecords)
{
    StopsWorkersFirst<TestCollector> collector;
    auto* target = new TestTarget(NeverNull<TargetManager>(&collector), "target-1");
    collector.AddTarget(NeverNullTransfer<Target>(target));
    Machine& host = target->AddMachine("host-2");
    Device& disk = target->AddDevice(host, "sdb");
    disk._blockSize = 512;
    disk._blocks = 2048;
    disk._blocksUsed = 1024;
    Device& orphan = target->AddDevice(target->AddMachine("never-listed"), "sdz");
    auto* nic = new NetworkInterface(NeverNull<Machine>(&host), String("eth0"), String("eth0"), 1000000000ull);
    host._NetworkInterfaces.Add(nic);

    OstivServiceStandIn service;
    {
        auto connection = Connect(service.Address());
        connection->AddMachineToDiscoveryList(NeverNull<Machine>(&host));
        connection->AddDeviceToDiscoveryList(NeverNull<Device>(&disk));
        connection->AddDeviceToDiscoveryList(NeverNull<Device>(&orphan));
        connection->AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface>(nic));
        connection->BeginConnection();
        connection->DiscoveryComplete(24, false, false, DateTime::UtcNow());

        PLogEntry diskEntry{NeverNull<Device>(&disk)};
        // As the poll result fills them.
        diskEntry._deviceId = disk.GetId();
        diskEntry._time = DateTime::UtcNow();
        diskEntry._readIOPS = 12.5;
        PLogMachineEntry machineEntry{NeverNull<Machine>(&host)};
        machineEntry._machineId = host.GetId();
        machineEntry._time = DateTime::UtcNow();
        machineEntry._cpu = 42.5;
        PLogInterfaceEntry interfaceEntry{NeverNull<NetworkInterface>(nic)};
        interfaceEntry.SetNet(NeverNull<NetworkInterface>(nic), 100.5, 200.5);
        interfaceEntry._time = DateTime::Now();
        connection->AddDiskPerformanceEntry(NeverNull<PLogEntry>(&diskEntry));
        connection->AddServerPerformanceEntry(NeverNull<PLogMachineEntry>(&machineEntry));
        connection->AddNetworkInterfacePerformanceEntry(NeverNull<PLogInterfaceEntry>(&interfaceEntry));
        connection->EndPerformanceEntries();
        connection->Flush();
        service.Requests(4);
        connection->Close(false);
    }
    std::string const discovery = service.Body(3);
    EXPECT_EQ(Attribute(discovery, "durationHours"), "24");
    EXPECT_EQ(Attribute(discovery, "durationMinutes"), "1440");
    EXPECT_TRUE(std::regex_search(discovery, std::regex("<ostivdata:Disk [^>]*name=\"sdb\"[^>]*blocks=\"2048\"")))
        << discovery;
    EXPECT_TRUE(std::regex_search(discovery, std::regex("<ostivdata:Net [^>]*name=\"eth0\"")));
    EXPECT_EQ(discovery.find("sdz"), std::string::npos);
    EXPECT_TRUE(state.Logged("Disk was added to OstivWebServiceConnection with no matching server."));

    std::string const data = service.Body(4);
    EXPECT_TRUE(std::regex_search(data, std::regex("<ostivdata:d [^>]*dev=\"" + std::to_string(disk.GetId()) +
                                                   "\"[^>]*ri=\"12.5\"")))
        << data;
    EXPECT_TRUE(std::regex_search(data, std::regex("<ostivdata:s [^>]*mac=\"" + std::to_string(host.GetId()) +
                                                   "\"[^>]*cpu=\"42.5\"")));
    // Interface records carry the entry's rates, received then sent, at the sample time in UTC.
    EXPECT_TRUE(std::regex_search(data, std::regex("<ostivdata:n ts=\"[^\"]*Z\" id=\"" +
                                                   std::to_string(nic->GetId()) +
                                                   "\" rx=\"200.5\" tx=\"100.5\"")))
        << data;
}

TEST(RecordBatchTest, TakesDisksFirstAndFillsUpTo1024)
{
    struct Case
    {
        int disks, servers, interfaces, guests;
        RecordBatchSizes expected;
    };
    Case const cases[] = {
        {1500, 10, 0, 0, {1024, 0, 0, 0}},
        {476, 10, 0, 0, {476, 10, 0, 0}},
        {1000, 20, 30, 0, {1000, 20, 4, 0}},
        {0, 0, 26, 0, {0, 0, 26, 0}},
        {1024, 0, 0, 5, {1024, 0, 0, 0}},
        {1023, 5, 0, 0, {1023, 1, 0, 0}},
        {0, 0, 0, 2000, {0, 0, 0, 1024}},
        {10, 0, 1000, 100, {10, 0, 1000, 14}},
    };
    for (Case const& c : cases) {
        RecordBatchSizes const got = ChooseRecordBatch(c.disks, c.servers, c.interfaces, c.guests);
        EXPECT_EQ((std::vector<int>{got.disks, got.servers, got.interfaces, got.guests}),
                  (std::vector<int>{c.expected.disks, c.expected.servers, c.expected.interfaces, c.expected.guests}))
            << c.disks << " " << c.servers << " " << c.interfaces << " " << c.guests;
    }
}

TEST_F(ConnectionTest, AFailedBatchGoesBackToTheFrontAndIsResentUnderTheSameRunSession)
{
    // The third data request (the second batch) fails with 503.
    OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 3, "status": 503}]})");
    {
        auto connection = Connect(service.Address());
        Begin(*connection);
        Poll(*connection, 1500, 10);
        service.Requests(5);
        Poll(*connection, 5, 0, 0, 0, 5000);
        service.Requests(7);
        connection->Close(false);
    }
    std::vector<std::string> const requests = service.AllRequests();
    ASSERT_EQ(Operations(requests),
              (std::vector<std::string>{"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData",
                                        "CollectorRunSessionData", "CollectorRunSessionData", "NegotiateProtocol",
                                        "CollectorRunSessionData", "EndCollectorRunSession"}))
        << service.ErrorOutput();
    EXPECT_EQ(JsonField(requests[3], "records"), "{\"d\": 1024, \"s\": 0, \"n\": 0, \"gvm\": 0}");
    EXPECT_EQ(JsonField(requests[4], "records"), "{\"d\": 476, \"s\": 10, \"n\": 0, \"gvm\": 0}");
    // Ahead of the records queued later, under the same run session and checkpoint.
    EXPECT_EQ(JsonField(requests[6], "records"), "{\"d\": 481, \"s\": 10, \"n\": 0, \"gvm\": 0}");
    EXPECT_EQ(JsonField(requests[4], "checkpoint"), "2");
    EXPECT_EQ(JsonField(requests[6], "checkpoint"), "2");
    EXPECT_EQ(JsonField(requests[6], "crsid"), "crsid-1");
    std::string const resent = service.Body(7);
    EXPECT_EQ(Attribute(resent, "dev"), "1024");
    EXPECT_NE(resent.find("dev=\"5004\""), std::string::npos);
    // The reconnection offers only the chosen protocol.
    EXPECT_EQ(service.Body(6).find("SupportedProtocol version=\"1.0\""), std::string::npos);
    EXPECT_TRUE(state.Logged("Connection with OSTIV Web Service re-established."));
    EXPECT_EQ(callback.errors, 0);
    // Said as it failed, with its status, and that the data wait for the next push.
    std::lock_guard<std::mutex> guard(callback.mutex);
    ASSERT_EQ(callback.retrying.size(), 1u);
    EXPECT_EQ(callback.retrying[0].first, service.Address());
    EXPECT_EQ(callback.retrying[0].second, "it answered HTTP 503 Service Unavailable");
}

struct NegotiationCase
{
    char const* name;
    char const* scenario;
    // Operations the stand-in saw, in order.
    std::vector<std::string> operations;
    // -1: no give-up.
    int errorArgument;
    char const* logged;
};

TEST_F(ConnectionTest, NegotiationFollowsRedirectsAndGivesUpOnWhatItCannotUse)
{
    std::vector<NegotiationCase> const cases = {
        {"redirect in other letter case is accepted",
         R"({"rules": [{"op": "NegotiateProtocol", "redirect": "HTTPS://LOCALHOST:{port}/OSTIV/COLLECTOR.ASMX"}]})",
         {"NegotiateProtocol", "StartCollectorRunSession"},
         -1,
         "Collector Run Session: crsid-1"},
        {"relative redirect is followed",
         R"({"rules": [{"op": "NegotiateProtocol", "redirect": "/second/Collector.asmx"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession"},
         -1,
         "NegotiateProtocolResponse returned a redirect URL /second/Collector.asmx"},
        {"four differing redirects give up",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "redirect": "/a"},
                       {"op": "NegotiateProtocol", "nth": 2, "redirect": "/b"},
                       {"op": "NegotiateProtocol", "nth": 3, "redirect": "/c"},
                       {"op": "NegotiateProtocol", "nth": 4, "redirect": "/d"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "NegotiateProtocol", "NegotiateProtocol"},
         0,
         "Too many redirects.  Cancelling web service connection."},
        {"a redirect back to where it was is a loop, given up at once",
         R"({"redirect": "/elsewhere"})",
         {"NegotiateProtocol", "NegotiateProtocol"},
         0,
         "Redirect loop back to https://localhost:"},
        {"two 301 replies are followed",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "location": "https://localhost:{port}/moved1"},
                       {"op": "NegotiateProtocol", "nth": 2, "location": "https://localhost:{port}/moved2"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession"},
         -1,
         "HTTP 301 redirecting NegotiateProtocol to https://localhost:"},
        {"a third 301 gives up at once",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "location": "https://localhost:{port}/moved1"},
                       {"op": "NegotiateProtocol", "nth": 2, "location": "https://localhost:{port}/moved2"},
                       {"op": "NegotiateProtocol", "nth": 3, "location": "https://localhost:{port}/moved3"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "NegotiateProtocol"},
         0,
         "Too many HTTP 301 redirects.  Cancelling web service connection."},
        {"a 302 is not followed: its status and target said",
         R"({"rules": [{"op": "NegotiateProtocol", "status": 302, "location": "https://localhost:{port}/found"}]})",
         {"NegotiateProtocol"},
         0,
         "Connection to web service failed."},
        {"empty redirect",
         R"({"redirect": ""})",
         {"NegotiateProtocol"},
         0,
         "No redirect URL returned in SendNegotiateProtocol."},
        {"no UseProtocol",
         R"({"use_protocol": null})",
         {"NegotiateProtocol"},
         0,
         "NegotiateProtocolResponse had no redirect URL and no supported protocol."},
        {"unsupported version",
         R"({"use_protocol": "2.0"})",
         {"NegotiateProtocol"},
         0,
         "returned a negotiated protocol that is not supported: \"2.0\""},
        {"fault with status 500",
         R"({"rules": [{"op": "NegotiateProtocol", "fault": ["soap:Server", "busy"], "status": 500}]})",
         {"NegotiateProtocol"},
         0,
         "NegotiateProtocol threw fault: Fault"},
        {"fault with status 200 keeps its text in the trace",
         R"({"rules": [{"op": "NegotiateProtocol", "fault": ["soap:Server", "busy today"], "status": 200}]})",
         {"NegotiateProtocol"},
         0,
         "Fault: busy today"},
        {"no response element",
         R"({"rules": [{"op": "NegotiateProtocol", "no_element": true}]})",
         {"NegotiateProtocol"},
         0,
         "Connection to web service failed."},
        {"service unavailable",
         R"({"rules": [{"op": "NegotiateProtocol", "status": 503}]})",
         {"NegotiateProtocol"},
         0,
         "Maximum allowable retries reached."},
        {"301 to plain http is refused",
         R"({"rules": [{"op": "NegotiateProtocol", "location": "http://127.0.0.1:{port}/plain"}]})",
         {"NegotiateProtocol"},
         0,
         "HTTP 301 Location URL is not valid: http://127.0.0.1:"},
        {"start session fault",
         R"({"rules": [{"op": "StartCollectorRunSession", "fault": ["soap:Server", "refused"], "status": 200}]})",
         {"NegotiateProtocol", "StartCollectorRunSession"},
         0,
         "Fault: refused"},
        {"empty crsid",
         R"({"rules": [{"op": "StartCollectorRunSession", "crsid": ""}]})",
         {"NegotiateProtocol", "StartCollectorRunSession"},
         0,
         "Collector Run Session ID was NULL"},
    };
    for (NegotiationCase const& c : cases) {
        SCOPED_TRACE(c.name);
        state.ClearLog();
        callback.errors = 0;
        callback.argument = -1;
        OstivServiceStandIn service(c.scenario);
        {
            auto connection = Connect(service.Address());
            connection->BeginConnection();
            service.Requests(c.operations.size());
            // The negotiation has settled once it logged how it went on and, where it gives up, once
            // it gave up and said so.
            bool const givesUp = c.errorArgument >= 0;
            EXPECT_TRUE(Eventually(
                [&] {
                    return state.Logged(c.logged) && (!givesUp || (connection->IsGivenUp() && callback.errors > 0));
                },
                60s));
            EXPECT_EQ(connection->IsGivenUp(), givesUp);
        }
        EXPECT_EQ(Operations(service.AllRequests()), c.operations) << service.ErrorOutput();
        EXPECT_EQ(callback.errors, c.errorArgument >= 0 ? 1 : 0);
        EXPECT_EQ(callback.argument, c.errorArgument);
        EXPECT_TRUE(state.Logged(c.logged));
    }
}

// A redirect is said when it is followed, with where it came from, where it points and how; one
// that comes back where the connection has been, or that is not followed, gives the service up at
// once with that cause, which names the address the connection was sent to. Nothing is tried
// again at the pushes after.
TEST_F(ConnectionTest, RedirectsAreSaidAndALoopOrAFailureAfterOneGivesUpNamingWhereItWasSent)
{
    // Answers the redirect to 127.0.0.2 with the test server's certificate, issued for
    // 127.0.0.1, ::1 and localhost alone.
    OstivServiceStandIn other("{}", TestCertificates::Shared().Server(), "127.0.0.2");
    std::string const otherAddress = other.Address("127.0.0.2");
    std::string const moved = R"(it answered HTTP 301 Moved Permanently)";
    struct Case
    {
        char const* name;
        std::string scenario;
        std::vector<std::string> operations;
        // {from, to, how} of each redirect said, "{port}" for the stand-in's; "{other}" for the
        // address at 127.0.0.2.
        std::vector<std::vector<std::string>> redirected;
        std::string failedAt;
        // The start of the give-up's cause.
        std::string cause;
        int errorArgument;
    } const cases[] = {
        {"a 301 to itself",
         R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "location": "https://localhost:{port}/ostiv/Collector.asmx"}]})",
         {"NegotiateProtocol"},
         {},
         "https://localhost:{port}/ostiv/Collector.asmx",
         "it redirected the collector back to 'https://localhost:{port}/ostiv/Collector.asmx', where it had been "
         "already: a redirect loop",
         0},
        {"a 301 to another host whose certificate is refused",
         R"({"rules": [{"op": "NegotiateProtocol", "location": ")" + otherAddress + R"("}]})",
         {"NegotiateProtocol"},
         {{"https://localhost:{port}/ostiv/Collector.asmx", "{other}", moved}},
         "{other}",
         "its certificate was refused",
         1},
        {"a 301 to a second address and back",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "location": "https://localhost:{port}/second"},
                       {"op": "NegotiateProtocol", "nth": 2, "location": "https://localhost:{port}/ostiv/Collector.asmx"}]})",
         {"NegotiateProtocol", "NegotiateProtocol"},
         {{"https://localhost:{port}/ostiv/Collector.asmx", "https://localhost:{port}/second", moved}},
         "https://localhost:{port}/second",
         "it redirected the collector back to 'https://localhost:{port}/ostiv/Collector.asmx', where it had been "
         "already: a redirect loop",
         0},
        {"a 302 at the negotiation is not followed",
         R"({"rules": [{"op": "NegotiateProtocol", "status": 302, "location": "https://localhost:{port}/found"}]})",
         {"NegotiateProtocol"},
         {},
         "https://localhost:{port}/ostiv/Collector.asmx",
         "it answered HTTP 302 Found, pointing to 'https://localhost:{port}/found'",
         0},
        {"a 301 at a data push is not followed",
         R"({"rules": [{"op": "CollectorRunSessionData", "times": -1, "location": "https://localhost:{port}/data"}]})",
         {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData"},
         {},
         "https://localhost:{port}/ostiv/Collector.asmx",
         "it answered HTTP 301 Moved Permanently, pointing to 'https://localhost:{port}/data'",
         0},
        // A relative Location is read against the address that answered, then judged and said
        // as the address it names.
        {"a 301 to a relative path",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "location": "/moved/"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData"},
         {{"https://localhost:{port}/ostiv/Collector.asmx", "https://localhost:{port}/moved/", moved}},
         "",
         "",
         -1},
        {"a 301 with dot segments",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "location": "../ostiv/./second?x=1"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData"},
         {{"https://localhost:{port}/ostiv/Collector.asmx", "https://localhost:{port}/ostiv/second?x=1", moved}},
         "",
         "",
         -1},
        {"a 301 without a scheme back to itself",
         R"({"rules": [{"op": "NegotiateProtocol", "times": -1, "location": "//localhost:{port}/ostiv/Collector.asmx"}]})",
         {"NegotiateProtocol"},
         {},
         "https://localhost:{port}/ostiv/Collector.asmx",
         "it redirected the collector back to 'https://localhost:{port}/ostiv/Collector.asmx', where it had been "
         "already: a redirect loop",
         0},
        {"a 302 to a relative path is said with the address it names",
         R"({"rules": [{"op": "NegotiateProtocol", "status": 302, "location": "found?q"}]})",
         {"NegotiateProtocol"},
         {},
         "https://localhost:{port}/ostiv/Collector.asmx",
         "it answered HTTP 302 Found, pointing to 'https://localhost:{port}/ostiv/found?q'",
         0},
        {"the negotiation's reply names another address",
         R"({"rules": [{"op": "NegotiateProtocol", "nth": 1, "redirect": "/second"}]})",
         {"NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData"},
         {{"https://localhost:{port}/ostiv/Collector.asmx", "https://localhost:{port}/second",
           "its reply to the negotiation names that address"}},
         "",
         "",
         -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        callback.errors = 0;
        callback.argument = -1;
        {
            std::lock_guard<std::mutex> guard(callback.mutex);
            callback.failed.clear();
            callback.redirected.clear();
        }
        OstivServiceStandIn service(c.scenario);
        auto const expand = [&](std::string text) {
            text = WithPort(text, service.Port());
            size_t const at = text.find("{other}");
            return at == std::string::npos ? text : text.replace(at, 7, otherAddress);
        };
        {
            auto connection = Connect(service.Address());
            Begin(*connection);
            service.Requests(c.operations.size());
            if (c.errorArgument >= 0)
                WaitFor([&] { return callback.errors > 0; });
            // A push after: nothing more goes to a service given up (its flush does nothing).
            if (c.errorArgument >= 0)
                Poll(*connection, 1);
            else
                FlushAndWait(*connection);
        }
        std::vector<std::string> operations = Operations(service.AllRequests());
        if (c.errorArgument < 0)
            operations.resize(c.operations.size());
        EXPECT_EQ(operations, c.operations) << service.ErrorOutput();
        EXPECT_EQ(callback.errors, c.errorArgument >= 0 ? 1 : 0);
        EXPECT_EQ(callback.argument, c.errorArgument);
        std::lock_guard<std::mutex> guard(callback.mutex);
        ASSERT_EQ(callback.redirected.size(), c.redirected.size());
        for (size_t i = 0; i < c.redirected.size(); ++i)
            for (size_t part = 0; part < 3; ++part)
                EXPECT_EQ(callback.redirected[i][part], expand(c.redirected[i][part])) << i << " " << part;
        if (c.errorArgument < 0) {
            EXPECT_TRUE(callback.failed.empty());
            continue;
        }
        ASSERT_EQ(callback.failed.size(), 1u);
        EXPECT_EQ(callback.failed[0].first, expand(c.failedAt));
        EXPECT_EQ(callback.failed[0].second.rfind(expand(c.cause), 0), 0u) << callback.failed[0].second;
    }
    EXPECT_TRUE(other.AllRequests().empty());
}

// The session's last push is made at the close: a failure there is not tried again, and is said
// once, by the give-up, never as data that wait for a next push.
TEST_F(ConnectionTest, TheLastPushsFailureIsSaidOnceByTheGiveUp)
{
    OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 2, "times": -1, "status": 503}]})");
    {
        auto connection = Connect(service.Address());
        Begin(*connection);
        service.Requests(3);
        HandOver(*connection, 2);
        connection->Close(false);
    }
    EXPECT_EQ(Operations(service.AllRequests()),
              (std::vector<std::string>{"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData",
                                        "CollectorRunSessionData"}))
        << service.ErrorOutput();
    EXPECT_EQ(callback.errors, 1);
    std::lock_guard<std::mutex> guard(callback.mutex);
    EXPECT_TRUE(callback.retrying.empty());
    ASSERT_EQ(callback.failed.size(), 1u);
    EXPECT_EQ(callback.failed[0], (std::pair<std::string, std::string>{
                                      service.Address(), "it answered HTTP 503 Service Unavailable"}));
}

struct SurvivedRefusalCase
{
    char const* name;
    int hosts;
    int disksPerHost;
    // Polls of every host handed over before each push.
    int pollsPerPush;
    // The first data request of this many pushes in a row is answered 503; the next push is
    // accepted.
    int refusedPushes;
};

// Refused pushes that a session of many disks or many hosts must ride out: the poll batches of
// several polls wait in thousands of records, and every record still arrives once.
TEST_F(ConnectionTest, RefusedPushesOfALargeSessionAreRiddenOutAndEveryRecordArrivesOnce)
{
    std::vector<SurvivedRefusalCase> const cases = {
        {"a 2,000-disk host, one 503", 1, 2000, 3, 1},
        {"twenty hosts of 100 disks, two 503s in a row", 20, 100, 3, 2},
        {"one push carrying twelve polls of a fast poll interval, refused once", 1, 10, 12, 1},
    };
    for (SurvivedRefusalCase const& c : cases) {
        SCOPED_TRACE(c.name);
        callback.errors = 0;
        OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 2, "times": )" +
                                    std::to_string(c.refusedPushes) + R"(, "status": 503}]})");
        int disks = 0;
        {
            auto connection = Connect(service.Address());
            Begin(*connection);
            service.Requests(3);
            int const perPush = c.pollsPerPush * c.hosts * (c.disksPerHost + 1);
            for (int push = 0; push <= c.refusedPushes; ++push) {
                for (int poll = 0; poll < c.pollsPerPush; ++poll)
                    for (int host = 0; host < c.hosts; ++host, disks += c.disksPerHost)
                        HandOver(*connection, c.disksPerHost, 1, 0, 0, disks, 1000 + host);
                FlushAndWait(*connection);
                if (push < c.refusedPushes)
                    WaitFor([&] { return connection->WaitingRecords() == (push + 1) * perPush; });
            }
            connection->Close(false);
        }
        EXPECT_EQ(callback.errors, 0);
        std::vector<std::string> const requests = service.AllRequests();
        EXPECT_EQ(Operations(requests).back(), "EndCollectorRunSession") << service.ErrorOutput();
        int servers = 0;
        for (std::string const& request : requests)
            if (JsonField(request, "operation") == "CollectorRunSessionData" && JsonField(request, "outcome") == "ok")
                servers += std::stoi(JsonField(JsonField(request, "records"), "s"));
        std::vector<int> const arrivals = DiskArrivals(service, disks);
        EXPECT_EQ(std::count(arrivals.begin(), arrivals.end(), 1), disks);
        EXPECT_EQ(servers, (c.refusedPushes + 1) * c.pollsPerPush * c.hosts);
    }
}

enum class PushOutcome { Refused, Accepted, GivenUp };

struct RefusalStep
{
    // Where the connection's clock stands when the step's polls are pushed.
    int seconds;
    int polls;
    PushOutcome outcome;
};

struct GiveUpCase
{
    char const* name;
    std::string scenario;
    int disksPerPoll;
    std::vector<RefusalStep> steps;
    // The line of the give-up; null for a run that is never given up.
    char const* logged;
};

// The clock's move between two steps: just under the connection's own push mark (2 s before
// its 300 s interval), so that only the test's flushes push. A push of the connection's own,
// taken between a step's hand-over and its flush, would push the step twice.
constexpr int StepSeconds = 297;

// One poll pushed every step, `polls` times; the pushes numbered in `refused` (from 1) are
// answered 503 (their data request is the one after the discovery's and the earlier pushes').
std::pair<std::string, std::vector<RefusalStep>> PushEveryStep(int polls, std::vector<int> const& refused)
{
    std::string rules;
    std::vector<RefusalStep> steps;
    for (int push = 1; push <= polls; ++push) {
        bool const refuse = std::find(refused.begin(), refused.end(), push) != refused.end();
        if (refuse)
            rules += std::string(rules.empty() ? "" : ", ") + R"({"op": "CollectorRunSessionData", "nth": )" +
                     std::to_string(push + 1) + R"(, "status": 503})";
        steps.push_back({StepSeconds * push, 1, refuse ? PushOutcome::Refused : PushOutcome::Accepted});
    }
    return {R"({"rules": [)" + rules + "]}", steps};
}

// A service that refuses every push is given up after ten minutes of refusals, or once more
// records wait than ten polls hand over; from then on nothing is kept or sent. Refusals with
// accepted pushes between them never add up to a give-up.
TEST_F(ConnectionTest, AServiceThatRefusesEveryPushIsGivenUpAndNothingIsKeptAfter)
{
    std::vector<int> everyThird;
    for (int push = 3; push <= 30; push += 3)
        everyThird.push_back(push);
    auto const [scatteredScenario, scatteredSteps] = PushEveryStep(30, everyThird);
    std::vector<GiveUpCase> const cases = {
        {"refused data, ten minutes",
         R"({"rules": [{"op": "CollectorRunSessionData", "times": -1, "status": 503}]})",
         5,
         {{0, 1, PushOutcome::Refused},
          {StepSeconds, 1, PushOutcome::Refused},
          {2 * StepSeconds, 1, PushOutcome::Refused},
          {600, 1, PushOutcome::GivenUp}},
         // A reconnection pushes again at once, so the last poll may still be on its way.
         "The web service refused the collector's data for 600 seconds with "},
        {"refused data, more than ten polls waiting",
         R"({"rules": [{"op": "CollectorRunSessionData", "times": -1, "status": 503}]})",
         100,
         {{0, 10, PushOutcome::Refused}, {0, 1, PushOutcome::GivenUp}},
         "The web service refused the collector's data for 0 seconds with 1111 records waiting."},
        // Ten refusals in all, the last right after two accepted pushes.
        {"a failure on every third push over 30 polls: nothing given up, every record arrives exactly once",
         scatteredScenario, 100, scatteredSteps, nullptr},
    };
    for (GiveUpCase const& c : cases) {
        SCOPED_TRACE(c.name);
        state.ClearLog();
        callback.errors = 0;
        SetClock(0);
        OstivServiceStandIn service(c.scenario);
        auto connection = Connect(service.Address());
        Begin(*connection);
        service.Requests(3);
        int waiting = 0;
        int disks = 0;
        for (RefusalStep const& step : c.steps) {
            SCOPED_TRACE(step.seconds);
            SetClock(step.seconds);
            int const accepted = AcceptedDataRequests(service);
            for (int poll = 0; poll < step.polls; ++poll, waiting += c.disksPerPoll + 1, disks += c.disksPerPoll)
                HandOver(*connection, c.disksPerPoll, 1, 0, 0, disks);
            FlushAndWait(*connection);
            if (step.outcome == PushOutcome::Accepted) {
                waiting = 0;
                WaitFor([&] { return AcceptedDataRequests(service) > accepted; });
            }
            WaitFor([&] { return connection->WaitingRecords() == (step.outcome == PushOutcome::Refused ? waiting : 0); });
            EXPECT_EQ(connection->IsGivenUp(), step.outcome == PushOutcome::GivenUp);
        }
        if (c.logged == nullptr) {
            connection->Close(false);
            connection.reset();
            EXPECT_EQ(callback.errors, 0);
            EXPECT_EQ(Operations(service.AllRequests()).back(), "EndCollectorRunSession") << service.ErrorOutput();
            std::vector<int> const arrivals = DiskArrivals(service, disks);
            EXPECT_EQ(std::count(arrivals.begin(), arrivals.end(), 1), disks);
            continue;
        }
        WaitFor([&] { return callback.errors > 0; });
        EXPECT_TRUE(state.Logged(c.logged));

        // Memory stays flat: the polls that go on are dropped as they are handed over.
        size_t const seen = service.AllRequests().size();
        for (int poll = 0; poll < 5; ++poll) {
            HandOver(*connection, 2000, 1, 2, 1);
            EXPECT_EQ(connection->WaitingRecords(), 0);
        }
        connection->Flush();
        connection->Close(true);
        connection.reset();
        EXPECT_EQ(service.AllRequests().size(), seen);
        EXPECT_EQ(callback.errors, 1);
    }
}

TEST_F(ConnectionTest, ARefusedServerCertificateGivesUpAtOnceAndDropsEverythingAfter)
{
    OstivServiceStandIn service("{}", TestCertificates::Shared().Untrusted());
    auto connection = Connect(service.Address());
    Begin(*connection);
    WaitFor([&] { return callback.errors > 0; });
    EXPECT_EQ(callback.argument, 1);
    EXPECT_TRUE(connection->IsGivenUp());
    Poll(*connection, 2);
    connection->Close(true);
    // A hang here is the worker sleeping out its five-minute push interval, or waiting for good;
    // a minute tells either from a prompt end, however loaded the machine.
    auto const started = std::chrono::steady_clock::now();
    connection.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(callback.errors, 1);
    EXPECT_TRUE(service.AllRequests().empty());
    EXPECT_TRUE(state.Logged("Invalid SSL certificate.  Will not retry web service connection."));
}

// A service that no try ever reached is said so when the connection gives up, with the cause of
// its last try, and not as a connection lost; one that answered and then failed is not.
TEST_F(ConnectionTest, AServiceNeverReachedIsSaidSoWithTheCauseOfItsLastTry)
{
    std::string const closed = "https://127.0.0.1:" + std::to_string(NetTest::ClosedPort()) + "/ostiv/Collector.asmx";
    {
        auto connection = Connect(closed);
        Begin(*connection);
        WaitFor([&] { return callback.errors > 0; });
    }
    {
        std::lock_guard<std::mutex> guard(callback.mutex);
        ASSERT_EQ(callback.unreachable.size(), 1u);
        EXPECT_EQ(callback.unreachable[0].first, closed);
        EXPECT_NE(callback.unreachable[0].second.find("Connection refused"), std::string::npos)
            << callback.unreachable[0].second;
        callback.unreachable.clear();
    }
    callback.errors = 0;
    OstivServiceStandIn service(
        R"({"rules": [{"op": "StartCollectorRunSession", "fault": ["soap:Server", "refused"], "status": 200}]})");
    {
        auto connection = Connect(service.Address());
        Begin(*connection);
        WaitFor([&] { return callback.errors > 0; });
    }
    std::lock_guard<std::mutex> guard(callback.mutex);
    EXPECT_TRUE(callback.unreachable.empty());
}

TEST_F(ConnectionTest, ARedirectThatLeavesHttpsIsRefusedAndThePlainListenerSeesNothing)
{
    TemporaryDirectory record("ows-plain");
    PeerProcess plain = PeerProcess::Python("http_server.py", {"--record", record.Path()});
    std::string const target = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/ostiv/Collector.asmx";
    OstivServiceStandIn service(R"({"redirect": ")" + target + R"("})");
    {
        auto connection = Connect(service.Address());
        connection->BeginConnection();
        WaitFor([&] { return callback.errors > 0; });
    }
    EXPECT_EQ(callback.argument, 0);
    EXPECT_TRUE(state.Logged("Redirect URL is not valid: " + target));
    // The connection is gone: whatever it may have sent is handled once the listener is idle.
    ASSERT_TRUE(WaitForListenerIdle(plain.Port()));
    EXPECT_FALSE(std::filesystem::exists(record.Path() + "/requests.jsonl"));
}

// The service is reached over TLS only: given a plain http address, the connection sends nothing,
// not even its first request, and ends.
TEST_F(ConnectionTest, APlainHttpAddressIsRefusedAndThePlainListenerSeesNothing)
{
    TemporaryDirectory record("ows-plain-address");
    PeerProcess plain = PeerProcess::Python("http_server.py", {"--record", record.Path()});
    std::string const target = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/ostiv/Collector.asmx";
    {
        auto connection = Connect(target);
        connection->BeginConnection();
        WaitFor([&] { return callback.errors > 0; });
    }
    EXPECT_TRUE(state.Logged("The web service's address cannot be used: it uses plain http, and the service is "
                             "reached over https only"));
    ASSERT_TRUE(WaitForListenerIdle(plain.Port()));
    EXPECT_FALSE(std::filesystem::exists(record.Path() + "/requests.jsonl"));
}

// The service signs the collector in by its certificate and takes no password: an address holding
// a user name and password, its own or one the service redirects to, is refused before anything
// reaches that address, and the trace shows its password as ***, never the password itself.
TEST_F(ConnectionTest, AnAddressHoldingAPasswordIsRefusedAndItsPasswordNeverTraced)
{
    struct Case
    {
        char const* name;
        // The connection's address, with {port} for the stand-in's: empty for the stand-in's own.
        std::string address;
        char const* scenario;
        std::vector<std::string> operations;
        std::string logged;
        // A redirect refused: the target as the owner is told it.
        std::string refused = "";
        RedirectRefusal refusal = RedirectRefusal::None;
    } const cases[] = {
        {"user:pw@host:port", "https://svcacct:S3cretPw9@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Beginning OSTIV Web Service Connection to https://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a password holding %40", "https://svcacct:S3cret%40Pw9@127.0.0.1:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@127.0.0.1:{port}/ostiv/Collector.asmx"},
        {"a password holding ':'", "https://svcacct:S3cret:Pw9@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a password holding '/'", "https://svcacct:S3c/retPw9@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a password holding '?'", "https://svcacct:S3c?retPw9@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a password holding '#'", "https://svcacct:S3c#retPw9@[::1]:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@[::1]:{port}/ostiv/Collector.asmx"},
        {"user@host without password", "https://svcacct@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "The web service's address holds a user name, which"},
        {"an empty password", "https://svcacct:@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to https://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a bad scheme", "htps://svcacct:S3cretPw9@localhost:{port}/ostiv/Collector.asmx", "{}", {},
         "Connection to htps://svcacct:***@localhost:{port}/ostiv/Collector.asmx"},
        {"a redirect holding a password", "",
         R"({"rules": [{"op": "NegotiateProtocol", "redirect": "https://svcacct:S3cretPw9@localhost:{port}/second"}]})",
         {"NegotiateProtocol"}, "Redirect URL is not valid: https://svcacct:***@localhost:{port}/second",
         "https://svcacct:***@localhost:{port}/second", RedirectRefusal::Password},
        {"a redirect holding a password with '/'", "",
         R"({"rules": [{"op": "NegotiateProtocol", "redirect": "https://svcacct:S3c/retPw9@localhost:{port}/second"}]})",
         {"NegotiateProtocol"}, "Redirect URL is not valid: https://svcacct:***@localhost:{port}/second",
         "https://svcacct:***@localhost:{port}/second", RedirectRefusal::Password},
        {"a 301 whose Location holds a password", "",
         R"({"rules": [{"op": "NegotiateProtocol", "location": "https://svcacct:S3cretPw9@localhost:{port}/moved"}]})",
         {"NegotiateProtocol"}, "HTTP 301 Location URL is not valid: https://svcacct:***@localhost:{port}/moved",
         "https://svcacct:***@localhost:{port}/moved", RedirectRefusal::Password},
        // The '@' may end a password holding '/' or be part of the path: refused, the port shown.
        {"a redirect whose path holds an '@'", "",
         R"({"rules": [{"op": "NegotiateProtocol", "redirect": "https://localhost:{port}/a@b"}]})",
         {"NegotiateProtocol"}, "Redirect URL is not valid: https://localhost:{port}/***@b",
         "https://localhost:{port}/***@b", RedirectRefusal::Ambiguous},
        {"a 301 whose Location holds a user name", "",
         R"({"rules": [{"op": "NegotiateProtocol", "location": "https://svcacct@localhost:{port}/moved"}]})",
         {"NegotiateProtocol"}, "HTTP 301 Location URL is not valid: https://svcacct@localhost:{port}/moved",
         "https://svcacct@localhost:{port}/moved", RedirectRefusal::UserName},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state.ClearLog();
        callback.errors = 0;
        callback.refusals.clear();
        OstivServiceStandIn service(c.scenario);
        std::string const logged = WithPort(c.logged, service.Port());
        {
            auto connection =
                Connect(c.address.empty() ? service.Address() : WithPort(c.address, service.Port()));
            connection->BeginConnection();
            EXPECT_TRUE(Eventually([&] { return connection->IsGivenUp() && callback.errors > 0; }, 60s));
        }
        EXPECT_EQ(Operations(service.AllRequests()), c.operations) << service.ErrorOutput();
        EXPECT_EQ(callback.errors, 1);
        EXPECT_TRUE(state.Logged(logged)) << logged;
        EXPECT_FALSE(state.Logged("S3c"));
        std::lock_guard<std::mutex> guard(callback.mutex);
        if (c.refusal == RedirectRefusal::None) {
            EXPECT_TRUE(callback.refusals.empty());
            continue;
        }
        ASSERT_EQ(callback.refusals.size(), 1u);
        EXPECT_EQ(callback.refusals[0].first, WithPort(c.refused, service.Port()));
        EXPECT_EQ(callback.refusals[0].second, c.refusal);
    }
}

// A service at an IPv6 literal in brackets is reached, with its port in the Host header, and a
// relative redirect keeps the literal.
TEST_F(ConnectionTest, AServiceAtAnIPv6LiteralIsReachedAndItsRelativeRedirectFollowed)
{
    OstivServiceStandIn service(R"({"rules": [{"op": "NegotiateProtocol", "redirect": "/second/Collector.asmx"}]})",
                                TestCertificates::Shared().Server(), "::1");
    {
        auto connection = Connect(service.Address("[::1]"));
        connection->BeginConnection();
        service.Requests(3);
        connection->Close(false);
    }
    std::vector<std::string> const requests = service.AllRequests();
    EXPECT_EQ(Operations(requests),
              (std::vector<std::string>{"NegotiateProtocol", "NegotiateProtocol", "StartCollectorRunSession",
                                        "EndCollectorRunSession"}))
        << service.ErrorOutput();
    for (std::string const& request : requests) {
        EXPECT_EQ(JsonField(request, "verdict"), "ok") << request;
        EXPECT_EQ(Header(request, "Host"), "[::1]:" + std::to_string(service.Port())) << request;
    }
    EXPECT_EQ(JsonField(requests[1], "target"), "/second/Collector.asmx");
    EXPECT_EQ(callback.errors, 0);
}

struct DataFailureCase
{
    char const* name;
    char const* rule;
    bool givesUp;
    std::vector<std::string> operations;
};

TEST_F(ConnectionTest, DataFailuresReconnectUnderTheSameRunSessionAndFaultsGiveUp)
{
    std::vector<DataFailureCase> const cases = {
        {"503", R"({"op": "CollectorRunSessionData", "nth": 2, "status": 503})", false,
         {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData", "CollectorRunSessionData",
          "NegotiateProtocol", "CollectorRunSessionData", "EndCollectorRunSession"}},
        {"dropped connection", R"({"op": "CollectorRunSessionData", "nth": 2, "drop": true})", false,
         {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData", "CollectorRunSessionData",
          "NegotiateProtocol", "CollectorRunSessionData", "EndCollectorRunSession"}},
        {"fault with 200", R"({"op": "CollectorRunSessionData", "nth": 2, "fault": ["soap:Server", "x"], "status": 200})",
         true,
         {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData", "CollectorRunSessionData"}},
        {"fault with 500", R"({"op": "CollectorRunSessionData", "nth": 2, "fault": ["soap:Server", "x"], "status": 500})",
         true,
         {"NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData", "CollectorRunSessionData"}},
        {"failed start", R"({"op": "StartCollectorRunSession", "nth": 1, "status": 503})", false,
         {"NegotiateProtocol", "StartCollectorRunSession", "NegotiateProtocol", "StartCollectorRunSession",
          "CollectorRunSessionData", "CollectorRunSessionData", "CollectorRunSessionData",
          "EndCollectorRunSession"}},
    };
    for (DataFailureCase const& c : cases) {
        SCOPED_TRACE(c.name);
        state.ClearLog();
        callback.errors = 0;
        OstivServiceStandIn service(std::string(R"({"rules": [)") + c.rule + "]}");
        {
            auto connection = Connect(service.Address());
            Begin(*connection);
            Poll(*connection, 2);
            service.Requests(4);
            if (!c.givesUp) {
                Poll(*connection, 2, 0, 0, 0, 100);
                service.Requests(c.operations.size() - 1);
            }
            connection->Close(false);
        }
        std::vector<std::string> const requests = service.AllRequests();
        EXPECT_EQ(Operations(requests), c.operations) << service.ErrorOutput();
        EXPECT_EQ(callback.errors, c.givesUp ? 1 : 0);
        for (std::string const& request : requests)
            EXPECT_EQ(JsonField(request, "verdict"), "ok");
        // A fault's text is in the trace whatever status carried it.
        if (c.givesUp) {
            EXPECT_TRUE(state.Logged("CollectorRunSessionData threw fault: Fault"));
            EXPECT_TRUE(state.Logged("Fault: x"));
        }
        if (!c.givesUp) {
            EXPECT_EQ(JsonField(requests.back(), "crsid"), "crsid-1");
        }
    }
}

TEST_F(ConnectionTest, TheTenthFailureInARowGivesUpAndAnAcceptedPushStartsTheCountAgain)
{
    // Data requests 2 to 10 fail, 11 succeeds, 12 to 21 fail: nine failures, then ten in a row
    // ending at request 21.
    OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 2, "times": 9, "status": 503},
                                              {"op": "CollectorRunSessionData", "nth": 12, "times": 10, "status": 503}]})");
    auto dataRequests = [&] {
        int count = 0;
        for (std::string const& request : service.AllRequests())
            count += JsonField(request, "operation") == "CollectorRunSessionData";
        return count;
    };
    auto connection = Connect(service.Address());
    Begin(*connection);
    service.Requests(3);
    // Each poll is pushed alone: the clock stands still, and a record per poll keeps the rule of
    // ten polls waiting out of reach while the row lasts.
    for (int push = 0; push < 20 && callback.errors == 0; ++push) {
        Poll(*connection, 1, 0, 0, 0, push);
        WaitFor([&] { return dataRequests() >= push + 2; });
        if (push == 9) {
            // The accepted push took the nine polls the failures left waiting.
            WaitFor([&] { return connection->WaitingRecords() == 0; });
            EXPECT_FALSE(connection->IsGivenUp());
        }
    }
    WaitFor([&] { return callback.errors > 0; });
    connection.reset();
    EXPECT_EQ(dataRequests(), 21);
    EXPECT_EQ(callback.errors, 1);
    EXPECT_TRUE(state.Logged("Maximum allowable retries reached."));
    EXPECT_FALSE(state.Logged("The web service refused the collector's data"));
}

TEST_F(ConnectionTest, ClosingWithoutARunSessionGivesUpOnce)
{
    OstivServiceStandIn service(R"({"rules": [{"op": "StartCollectorRunSession", "status": 503}]})");
    auto connection = Connect(service.Address());
    connection->BeginConnection();
    service.Requests(2);
    connection->Close(true);
    WaitFor([&] { return callback.errors > 0; });
    connection->Close(true);
    Poll(*connection, 1);
    connection.reset();
    EXPECT_EQ(callback.errors, 1);
    EXPECT_EQ(callback.argument, 0);
    EXPECT_EQ(Operations(service.AllRequests()),
              (std::vector<std::string>{"NegotiateProtocol", "StartCollectorRunSession"}));
}

TEST_F(ConnectionTest, GuestUpdatesAloneStartNoPushAndLeaveWithTheNext)
{
    OstivServiceStandIn service;
    {
        auto connection = Connect(service.Address());
        Begin(*connection);
        service.Requests(3);
        HandOver(*connection, 0, 0, 0, 2);
        FlushAndWait(*connection);
        EXPECT_EQ(service.AllRequests().size(), 3u);
        Poll(*connection, 1);
        service.Requests(4);
        connection->Close(false);
    }
    EXPECT_EQ(JsonField(service.AllRequests().at(3), "records"), "{\"d\": 1, \"s\": 0, \"n\": 0, \"gvm\": 2}");
}

TEST_F(ConnectionTest, MessageLogTakesTheFirstFreeFolderAndNumbersFilesFromZero)
{
    TemporaryDirectory work("ows-msglog");
    std::string const previous = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    std::filesystem::create_directory("msg_0");
    WriteWholeFile("msg_1", "a file");
    OstivServiceStandIn service(R"({"rules": [{"op": "CollectorRunSessionData", "nth": 2, "status": 503}]})");
    {
        auto connection = Connect(service.Address(), true);
        Begin(*connection);
        Poll(*connection, 1);
        service.Requests(4);
        connection->Close(false);
    }
    std::filesystem::current_path(previous);
    std::string const folder = work.Path() + "/msg_2";
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(std::filesystem::exists(folder + "/msg_" + std::to_string(n) + ".xml")) << n;
    // The log holds the request as written, uncompressed.
    EXPECT_NE(ReadWholeFile(folder + "/msg_2.xml").find("DiscoveryComplete "), std::string::npos);
    EXPECT_TRUE(state.Logged("Message log directory created at \"msg_2\""));
    EXPECT_TRUE(state.Logged("msg_0 succeeded"));
    EXPECT_TRUE(state.Logged("msg_3 failed"));
}

} // namespace
} // namespace Qorva::Test
