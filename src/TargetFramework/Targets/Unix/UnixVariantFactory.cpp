/*
 * Keeps one maker function per kind of Unix back-end in a process-wide table that registration
 * fills and back-end creation reads, with a do-nothing back-end used when the slot is empty.
 */
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

#include <atomic>

#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

namespace {

// Indexed by the value of UnixVariantKind, so the size must grow with the enum.
std::atomic<UnixVariantMaker> g_makers[3] = {nullptr, nullptr, nullptr};

class MissingVariant : public UnixVariant
{
public:
    int FindDevices() override { return FindFailed; }
    void Fetch(NeverNull<PollResults> const&, int, DateTime) override {}
    void FillDisk(NeverNull<UnixDisk> const&) override {}
    void GetCpuInfo() override {}
    void GetMemoryInfo() override {}
    void FetchMachinePollInfo(NeverNull<PollResults> const&, int, DateTime) override {}
    bool GetInstalledApps() override { return false; }
};

} // namespace

void RegisterUnixVariant(UnixVariantKind kind, UnixVariantMaker maker)
{
    g_makers[static_cast<int>(kind)].store(maker, std::memory_order_release);
}

UnixVariant* MakeUnixVariant(UnixVariantKind kind, NeverNull<UnixTarget> const& target)
{
    UnixVariantMaker const maker = g_makers[static_cast<int>(kind)].load(std::memory_order_acquire);
    // The caller owns the object in both cases.
    return maker != nullptr ? maker(target) : new MissingVariant();
}

} // namespace Qorva
