// Interactive discovery, the menu and the configuration replay. Not in this build yet: each step
// reports so and the run ends with status 2; the discovery callbacks have nothing to act on,
// since nothing in this build creates a target.
#include "Collecting/Unix/Linux/App/NotInThisBuild.h"
#include "Collecting/Unix/Linux/App/Qorva.h"

namespace Qorva {

void qorva::RunInteractive()
{
    NotInThisBuild(*this, "RunInteractive");
}

void qorva::RunFromConfig(ConfigFile&)
{
    NotInThisBuild(*this, "RunFromConfig");
}

void qorva::OnNewDevice(NeverNull<NewDevice> const&) {}

void qorva::OnCommunicationError(NeverNull<CommunicationError> const&) {}

void qorva::OnAutheticationComplete(NeverNull<AuthenticationComplete> const&) {}

void qorva::OnRequestSudo(NeverNull<Target> const&) {}

} // namespace Qorva
