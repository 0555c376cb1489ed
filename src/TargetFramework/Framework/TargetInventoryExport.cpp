/*
 * Keeps the registered writer in one process-wide atomic pointer, null until set, so any thread
 * can read it without a lock.
 */
#include "TargetFramework/Framework/TargetInventoryExport.h"

#include <atomic>

namespace Qorva {

namespace {

std::atomic<TargetInventoryWriter> g_writer{nullptr};

} // namespace

void SetTargetInventoryWriter(TargetInventoryWriter writer)
{
    g_writer.store(writer, std::memory_order_release);
}

TargetInventoryWriter GetTargetInventoryWriter()
{
    return g_writer.load(std::memory_order_acquire);
}

} // namespace Qorva
