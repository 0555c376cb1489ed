/*
 * Ranks a machine's processes by four counters and turns one process into an XML element, a JSON
 * object or a service record. CalculateAndSort hands every process but the idle one to four small
 * tables, merges their picks into one list without repeats and then works out CPU shares. The XML
 * and record writers take their numbers from GetCheckedNumbers, which clamps into a copy, while
 * GetJson writes the stored fields. Ranking belongs before writing, because it is what derives the
 * CPU share from the CPU times.
 */
#include "TargetFramework/DataObjects/RunningProcess.h"

#include <algorithm>
#include <array>

#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_RunningProcessType_ostivdata.h"

namespace Qorva {

namespace {

constexpr int TableSize = 5;

// The top bit decides: 0xFFFFFFFFFFFFFFFF reads as -1 and becomes 0, while 0x7FFFFFFFFFFFFFFF, the
// largest signed value, passes unchanged.
uint64_t NotNegative64(uint64_t value)
{
    return static_cast<int64_t>(value) < 0 ? 0 : value;
}

// One top-5 table: largest key first, and among equal keys the process met first stays ahead.
class RankingTable
{
public:
    explicit RankingTable(uint64_t RunningProcess::*key) : _key(key), _count(0), _entries{} {}

    // Keeps the first _count entries sorted as processes arrive, so no sort is needed at the end.
    // With keys 90, 70, 70, 40, 10 and a new 70, the scan stops at 40, which moves to the last
    // slot; the table becomes 90, 70, 70, 70, 40 and 10 falls out.
    void Offer(RunningProcess* process)
    {
        uint64_t const value = process->*_key;
        for (int i = 0; i < _count; ++i)
        {
            // With <= here a newcomer would overtake its equals.
            if (_entries[i]->*_key < value)
            {
                int const last = std::min(_count, TableSize - 1);
                // Runs from the back, since copying forwards would spread one entry over all later
                // slots. In a full table the last entry is overwritten.
                for (int k = last; k > i; --k)
                    _entries[k] = _entries[k - 1];
                _entries[i] = process;
                _count = std::min(_count + 1, TableSize);
                return;
            }
        }
        // No smaller key was found: the process goes last, or is dropped when the table is full.
        if (_count < TableSize)
            _entries[_count++] = process;
    }

    // Compares addresses, so two processes with the same name both stay, and entries the caller
    // put in `output` beforehand count as present too.
    void AppendNew(SimpleList<RunningProcess*>& output) const
    {
        for (int i = 0; i < _count; ++i)
        {
            bool present = false;
            for (int k = 0; k < output.Count() && !present; ++k)
                present = output[k] == _entries[i];
            if (!present)
                output.Add(_entries[i]);
        }
    }

private:
    uint64_t RunningProcess::*_key;
    int _count;
    std::array<RunningProcess*, TableSize> _entries;
};

} // namespace

// Writes the clamped numbers back into the fields, so a second call changes nothing.
void RunningProcess::SanityCheck()
{
    Checked const checked = GetCheckedNumbers();
    _CpuPercentage = checked.cpuPercentage;
    _ReadBytes = checked.readBytes;
    _WriteBytes = checked.writeBytes;
    _Memory = checked.memory;
    _PageFaults = checked.pageFaults;
}

RunningProcess::Checked RunningProcess::GetCheckedNumbers() const
{
    Checked checked;
    checked.cpuPercentage = std::clamp(_CpuPercentage, 0, 100);
    checked.readBytes = NotNegative64(_ReadBytes);
    checked.writeBytes = NotNegative64(_WriteBytes);
    checked.memory = NotNegative64(_Memory);
    // The same rule at 32 bits: 4294967295 reads as -1 and becomes 0.
    checked.pageFaults = static_cast<int32_t>(_PageFaults) < 0 ? 0 : _PageFaults;
    return checked;
}

void RunningProcess::CalculateAndSort(List<RunningProcess> const& processes, SimpleList<RunningProcess*>& output)
{
    static StaticString const idleProcess("System Idle Process");
    // The order here is the order in which the picks reach `output`; with five each, the tables
    // add at most twenty processes.
    std::array<RankingTable, 4> tables = {
        RankingTable(&RunningProcess::_ReadBytes), RankingTable(&RunningProcess::_WriteBytes),
        RankingTable(&RunningProcess::_Memory), RankingTable(&RunningProcess::_CpuTime)};
    uint64_t totalCpuTime = 0;
    for (RunningProcess* process : processes)
    {
        if (process->_Name.Compare(idleProcess) == 0)
            continue;
        for (RankingTable& table : tables)
            table.Offer(process);
        // Counts processes that no table picked as well, so the shares of the picked ones may add
        // up to less than 100.
        totalCpuTime += process->_CpuTime;
    }
    for (RankingTable const& table : tables)
        table.AppendNew(output);
    // Avoids a division by zero; the processes then keep the percentage they had.
    if (totalCpuTime == 0)
        return;
    // Multiplying first keeps the share in integer arithmetic: 30 of 120 gives 3000 / 120 = 25,
    // while 30 / 120 would already be 0.
    for (int i = 0; i < output.Count(); ++i)
        output[i]->_CpuPercentage = static_cast<int32_t>(output[i]->_CpuTime * 100 / totalCpuTime);
}

void RunningProcess::WriteToXml(StringCat& text) const
{
    Checked const checked = GetCheckedNumbers();
    // Stored already: trimmed and cut, the text stays in its stored form.
    String const name(String().TrimAndTrunc(_Name, 256));
    FormatArgs const args(name, checked.cpuPercentage, static_cast<unsigned long long>(checked.readBytes),
                          static_cast<unsigned long long>(checked.writeBytes), checked.pageFaults,
                          static_cast<unsigned long long>(checked.memory));
    // Without custom values the element closes itself; otherwise it stays open for the children
    // below.
    if (_CustomValues.Count() == 0)
    {
        text.Append("<process name=\"{0,s}\" cpu=\"{1,n}\" r=\"{2,u64}\" w=\"{3,u64}\" pf=\"{4,u}\" m=\"{5,u64}\"/>\n",
                    args);
        return;
    }
    text.Append("<process name=\"{0,s}\" cpu=\"{1,n}\" r=\"{2,u64}\" w=\"{3,u64}\" pf=\"{4,u}\" m=\"{5,u64}\">\n", args);
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::None, false, true);
    text.Append("</process>\n");
}

NeverNullTransfer<Json> RunningProcess::GetJson() const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyString("name", _Name);
    object->AddChildPropertyInt("cpuTime", static_cast<int64_t>(_CpuTime));
    object->AddChildPropertyInt("memory", static_cast<int64_t>(_Memory));
    object->AddChildPropertyInt("readBytes", static_cast<int64_t>(_ReadBytes));
    object->AddChildPropertyInt("writeBytes", static_cast<int64_t>(_WriteBytes));
    object->AddChildPropertyInt("pageFaults", _PageFaults);
    object->AddChildPropertyInt("cpuPercentage", _CpuPercentage);
    object->AddChildPropertyInt("id", _Id);
    if (_CustomValues.Count() == 0)
        return object;
    // Read once, so all values of one object follow the same setting, and only after the early
    // return, so a process without custom values does not need the shared state.
    bool const anonymous = IsAnonymousMode();
    for (CustomKeyValue const* value : _CustomValues)
    {
        if (!LeavesOut(*value, AnonymousLeaveOut::Skipped, anonymous))
            object->AddChildPropertyString(value->GetName(), value->GetValueForSerializing());
    }
    return object;
}

void RunningProcess::FillRecord(NeverNull<Ostiv_RunningProcessType_ostivdata> const& record) const
{
    Checked const checked = GetCheckedNumbers();
    record->name = String().TrimAndTrunc(_Name, 256);
    record->cpu = checked.cpuPercentage;
    // The clamped counts are below 2^63 and the page faults below 2^31, so the casts to signed
    // types keep their values.
    record->r = static_cast<long long>(checked.readBytes);
    record->w = static_cast<long long>(checked.writeBytes);
    record->pf = static_cast<int>(checked.pageFaults);
    record->mem = static_cast<long long>(checked.memory);
    AddCustomRecords(record->Custom, _CustomValues, AnonymousLeaveOut::None, false);
}

} // namespace Qorva
