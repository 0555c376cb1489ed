#include "Collecting/Unix/Linux/App/WebServiceLink.h"

#include "Core/Framework/XTrace.h"

namespace Qorva {

// The connection itself is not in this build yet: the run goes on as without an address.
void StartWebServiceConnection(qorva&, OstivMetaTag&)
{
    XTrace::Error("The web-service connection is not in this build.");
}

} // namespace Qorva
