/*
 * Writes one disk sample as a log line, a JSON object or a service record, all from the same
 * fields. The log line rounds measurements to one decimal, while the other two pass the doubles on
 * unrounded. Each form also has its own time: local ticks in the line, text in JSON and UTC in the
 * record. None of the writers changes the sample, so they can run in any order once it is filled.
 */
#include "TargetFramework/Entries/PLogEntry.h"

#include "Core/Json/Json.h"
#include "TargetFramework/Entries/EntryLine.h"
#include "TargetFramework/DataObjects/Device.h"
#include "VmSoap/Ostiv_DiskPerformanceRecordType_ostivdata.h"

namespace Qorva {

namespace {

[[maybe_unused]] char const* const _moduleName = "PLogEntry";

} // namespace

// Keeps a plain pointer that this class never deletes. The device's id is not read here, so
// _deviceId stays 0 until it is set separately.
PLogEntry::PLogEntry(NeverNull<Device> const& device) : PLogEntryBase(KindDisk), _device(device.ptr()) {}

void PLogEntry::WriteXmlTag(StringCat& out)
{
    // Each call returns the same temporary EntryLine, which lives until the end of the statement.
    // A rate of 12.34 is written as 12.3.
    EntryLine(out)
        .Text("<entry dev=\"").Unsigned(_deviceId)
        .Text("\" ri=\"").OneDecimal(_readIOPS)
        .Text("\" wi=\"").OneDecimal(_writeIOPS)
        .Text("\" rbps=\"").OneDecimal(_readBlocksPS)
        .Text("\" wbps=\"").OneDecimal(_writeBlocksPS)
        .Text("\" rz=\"").OneDecimal(_avgReadSizeBlocks)
        .Text("\" wz=\"").OneDecimal(_avgWriteSizeBlocks)
        .Text("\" rl=\"").OneDecimal(_readLatency)
        .Text("\" wl=\"").OneDecimal(_writeLatency)
        .Text("\" qd=\"").OneDecimal(_avgQueueDepth)
        .Text("\" ts=\"").Unsigned(_time.GetLocalTicks())
        .Text("\"/>\n");
}

NeverNullTransfer<Json> PLogEntry::GetJson() const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyInt("deviceId", _deviceId);
    object->AddChildPropertyString("timestamp", _time.ToString());
    object->AddChildPropertyDouble("readIOPS", _readIOPS);
    // Not in the older form, which wrote no write rate at all.
    object->AddChildPropertyDouble("writeIOPS", _writeIOPS);
    object->AddChildPropertyDouble("readBlocksPS", _readBlocksPS);
    object->AddChildPropertyDouble("writeBlocksPS", _writeBlocksPS);
    object->AddChildPropertyDouble("avgReadSizeBlocks", _avgReadSizeBlocks);
    object->AddChildPropertyDouble("avgWriteSizeBlocks", _avgWriteSizeBlocks);
    object->AddChildPropertyDouble("readLatency", _readLatency);
    object->AddChildPropertyDouble("writeLatency", _writeLatency);
    object->AddChildPropertyDouble("avgQueueDepth", _avgQueueDepth);
    return object;
}

void PLogEntry::FillRecord(NeverNull<Ostiv_DiskPerformanceRecordType_ostivdata> const& record) const
{
    record->dev = static_cast<int>(_deviceId);
    record->ri = _readIOPS;
    record->wi = _writeIOPS;
    record->rbps = _readBlocksPS;
    record->wbps = _writeBlocksPS;
    record->rz = _avgReadSizeBlocks;
    record->wz = _avgWriteSizeBlocks;
    record->rl = _readLatency;
    record->wl = _writeLatency;
    record->qd = _avgQueueDepth;
    record->ts = _time;
    // Converts the record's copy, so _time keeps its local offset for the log line.
    record->ts.ToUtc();
}

} // namespace Qorva
