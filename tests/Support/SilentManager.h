// SilentManager: a target manager whose application callbacks do nothing, for programs that
// need a manager only to own targets (the inventory probe, the benchmarks).
#pragma once

#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva::Test {

class SilentManager : public TargetManager
{
public:
    void OnNewDevice(NeverNull<NewDevice> const&) override {}
    void OnDevicePollResultReceived(NeverNull<PollResults> const&) override {}
    void OnCommunicationError(NeverNull<CommunicationError> const&) override {}
    void OnTargetNotice(NeverNull<TargetNotice> const&) override {}
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) override {}
    void OnProgressUpdate(NeverNull<ProgressUpdate> const&) override {}
    void OnPLogWriterError() override {}
    void OnCompressionComplete() override {}
    void OnCancelComplete() override {}
    void OnRequestSudo(NeverNull<Target> const&) override {}
    void OnWakeUpMessagePump() override {}
};

} // namespace Qorva::Test
