// IOstivWebServiceConnectionCallback: what the collection web-service connection reports to its
// owner, on the connection's own thread.
#pragma once

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Ostiv_GetCollectorInfoResponse_ostivsrv;

// Implementations only record the fact (the owner sets a flag) and never call back into the
// connection: they run on its worker thread.
class IOstivWebServiceConnectionCallback
{
public:
    virtual ~IOstivWebServiceConnectionCallback() = default;

    // Once, when the connection gives up; 1 when the last failed negotiation failed because
    // the server's certificate was refused, else 0.
    virtual void OnOWSConnectionError(int invalidCertificate) = 0;
    virtual void OnOWSClosed() = 0;
    virtual void OnGetCollectorInfoResponse(NeverNull<Ostiv_GetCollectorInfoResponse_ostivsrv> const& response)
    {
        (void)response;
    }
};

} // namespace Qorva
