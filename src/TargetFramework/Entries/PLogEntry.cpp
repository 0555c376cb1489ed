#include "TargetFramework/Entries/PLogEntry.h"

#include "Core/Json/Json.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/Device.h"
#include "VmSoap/Ostiv_DiskPerformanceRecordType_ostivdata.h"

namespace Qorva {

namespace {

[[maybe_unused]] char const* const _moduleName = "PLogEntry";

} // namespace

PLogEntry::PLogEntry(NeverNull<Device> const& device) : PLogEntryBase(KindDisk), _device(device.ptr()) {}

void PLogEntry::WriteXmlTag(StringCat& out)
{
    out.Append("<entry dev=\"{0,u}\" ri=\"{1,finv,0,1}\" wi=\"{2,finv,0,1}\" rbps=\"{3,finv,0,1}\" "
               "wbps=\"{4,finv,0,1}\" ",
               FormatArgs(_deviceId, _readIOPS, _writeIOPS, _readBlocksPS, _writeBlocksPS));
    out.Append("rz=\"{0,finv,0,1}\" wz=\"{1,finv,0,1}\" rl=\"{2,finv,0,1}\" wl=\"{3,finv,0,1}\" qd=\"{4,finv,0,1}\" "
               "ts=\"{5,u64}\"/>\n",
               FormatArgs(_avgReadSizeBlocks, _avgWriteSizeBlocks, _readLatency, _writeLatency, _avgQueueDepth,
                          static_cast<unsigned long long>(_time.GetLocalTicks())));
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
    record->ts.ToUtc();
}

} // namespace Qorva
