#include "PLogTestSupport.h"

#include <stdexcept>

#include "Core/Framework/StaticState.h"
#include "Support/PythonScript.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva::Test {

std::string LogSummary::Get(std::string const& name) const
{
    for (auto const& line : lines)
        if (line.first == name)
            return line.second;
    return "";
}

std::vector<std::string> LogSummary::All(std::string const& name) const
{
    std::vector<std::string> values;
    for (auto const& line : lines)
        if (line.first == name)
            values.push_back(line.second);
    return values;
}

CommandResult TryReadLog(std::string const& path, std::string const& privateKeyPath, std::string const& documentPath)
{
    std::vector<std::string> argv = {Python3(), TestSourceFile("FileFormats/Zelvan/read_plog.py", QORVA_PLOG_TEST_SOURCE),
                                     path};
    if (!privateKeyPath.empty())
        argv.push_back(privateKeyPath);
    if (!documentPath.empty())
    {
        argv.push_back("--document");
        argv.push_back(documentPath);
    }
    return RunCommand(argv);
}

LogSummary ReadLog(std::string const& path, std::string const& privateKeyPath, std::string const& documentPath)
{
    CommandResult result = TryReadLog(path, privateKeyPath, documentPath);
    if (!result.Succeeded())
        throw std::runtime_error("the reader rejects " + path + ": " + result.output);
    LogSummary summary;
    summary.lines = NameValueLines(result.output);
    return summary;
}

PLogSession::PLogSession(TestCollector& collector, std::string const& inventoryJson)
    : collector(collector), inventory(BuildInventory(inventoryJson))
{
    StaticState::Instance()->_tempDirectory.Copy(String(temp.Path()));
}

PLogSession::~PLogSession()
{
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
    int before = collector.Count("OnCompressionComplete");
    writer->CompressToFile(NeverNull<TargetManager>(&collector), String(fileName), uncompressedCopy);
    if (!collector.PumpUntilCount("OnCompressionComplete", before + 1))
        throw std::runtime_error("no CompressionCompleteMsg");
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
    return "<macentry machine=\"" + std::to_string(i % 7) + "\" ts=\"" + std::to_string(638000000000000000LL + i) +
           "\" cpu=\"" + std::to_string(i % 100) + ".5\" freeMem=\"" + std::to_string(1000 + i) + ".0\"/>";
}

} // namespace Qorva::Test
