// The timed collection session. Not in this build yet: starting one reports so and the run ends
// with status 2; the session's callbacks have nothing to act on.
#include "Collecting/Unix/Linux/App/NotInThisBuild.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

void qorva::RunSession()
{
    NotInThisBuild(*this, "RunSession");
    StopPolling();
    Exit();
}

void qorva::FinishUp()
{
    if (_state.load() == AppFinished) {
        XTrace::Error("FinishUp() invoked more than once.");
        return;
    }
    _state.store(AppFinished);
    NotInThisBuild(*this, "FinishUp");
    Exit();
}

void qorva::OnDevicePollResultReceived(NeverNull<PollResults> const&) {}

void qorva::OnPLogWriterError() {}

void qorva::OnCompressionComplete() {}

void qorva::OnCancelComplete() {}

} // namespace Qorva
