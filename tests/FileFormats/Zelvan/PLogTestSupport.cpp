/*
 * Drives a log writer through a test session: inventory built from JSON is registered, the session
 * begun, entries written, and the result compressed or cancelled. The methods share one writer,
 * inventory and collector. Build and CancelAndWait pump the collector until the matching
 * completion message is counted.
 */
#include "PLogTestSupport.h"

#include "Core/Framework/StaticState.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva::Test {

PLogSession::PLogSession(TestCollector& collector, std::string const& inventoryJson)
    : collector(collector), inventory(BuildInventory(inventoryJson))
{
    StaticState::Instance()->_tempDirectory.Copy(String(temp.Path()));
}

PLogSession::~PLogSession()
{
    // Close still needs the writer, so it has to come before the reset.
    writer->Close(NeverNull<TargetManager>(&collector));
    writer.reset();
}

void PLogSession::SetRecords(int machine, int records)
{
    inventory->machines[machine]->_Records = records;
}

void PLogSession::SetInterfaceRecords(int machine, int nic, int records)
{
    inventory->machines[machine]->_NetworkInterfaces[nic]->_Records = records;
}

void PLogSession::SetDiskRecords(int disk, int records)
{
    inventory->disks[disk]->_records = records;
}

void PLogSession::Begin(uint64_t localStart)
{
    // Everything is registered before BeginSession, with each machine added just ahead of its own
    // network interfaces.
    for (Machine* machine : inventory->machines)
    {
        writer->AddMachine(NeverNull<Machine>(machine));
        for (NetworkInterface* nic : machine->_NetworkInterfaces)
            writer->AddNetworkInterface(NeverNull<NetworkInterface>(nic));
    }
    for (int i = 0; i < inventory->disks.Count(); ++i)
        writer->AddDevice(NeverNull<Device>(inventory->disks[i]));
    DateTime start(localStart, true);
    if (writer->BeginSession(NeverNull<TargetManager>(&collector), false, CanBeNull<DateTime>(&start)) != 0)
        throw std::runtime_error("BeginSession failed");
}

void PLogSession::Entry(std::string const& text, DateTime const& time)
{
    writer->WriteEntryText(NeverNull<TargetManager>(&collector), String(text + "\n"), time);
}

int PLogSession::Build(std::string const& fileName, bool uncompressedCopy)
{
    // Counted before the request so earlier completions don't satisfy the wait: with 2 already
    // collected, it waits for a third.
    int before = collector.Count("OnCompressionComplete");
    writer->CompressToFile(NeverNull<TargetManager>(&collector), String(fileName), uncompressedCopy);
    if (!collector.PumpUntilCount("OnCompressionComplete", before + 1))
        throw std::runtime_error("no CompressionCompleteMsg");
    // The throw covers only a missing message; callers must check this status for the outcome.
    return writer->_status;
}

void PLogSession::CancelAndWait()
{
    int before = collector.Count("OnCancelComplete");
    writer->Cancel(NeverNull<TargetManager>(&collector));
    if (!collector.PumpUntilCount("OnCancelComplete", before + 1))
        throw std::runtime_error("no CancelCompleteMsg");
}

std::string EntryLine(int i)
{
    // Values derive from i alone, so lines are reproducible: i = 8 gives machine 1, ts
    // 638000000000000008, cpu 8.5 and freeMem 1008.0.
    return "<macentry machine=\"" + std::to_string(i % 7) + "\" ts=\"" + std::to_string(638000000000000000LL + i) +
           "\" cpu=\"" + std::to_string(i % 100) + ".5\" freeMem=\"" + std::to_string(1000 + i) + ".0\"/>";
}

} // namespace Qorva::Test
