// IOstivWebServiceConnectionCallback: what the collection web-service connection reports to its
// owner, on the connection's own thread.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Net/Http/RedirectRefusal.h"

namespace Qorva {

class IString;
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
    // Just before OnOWSConnectionError, when no try ever reached the service: its address as
    // shown (its password masked) and why the last try made no connection.
    virtual void OnOWSUnreachable(IString const& shownAddress, IString const& cause)
    {
        (void)shownAddress;
        (void)cause;
    }
    // Just before OnOWSConnectionError, when the service was reached: its address as shown, the
    // cause (a refused certificate, a status with its meaning, a fault, a close, a time-out) and
    // whether any of the session's data had been taken by it.
    virtual void OnOWSFailed(IString const& shownAddress, IString const& cause, bool dataPosted)
    {
        (void)shownAddress;
        (void)cause;
        (void)dataPosted;
    }
    // A request of the session's start or data failed at a service that answered, and is tried
    // again at the next push: its address as shown and the cause.
    virtual void OnOWSRetrying(IString const& shownAddress, IString const& cause)
    {
        (void)shownAddress;
        (void)cause;
    }
    virtual void OnOWSClosed() = 0;
    // The session's end was refused or not answered within its bound: its address as shown and
    // the cause. Every push before it was taken (a failed one gives the connection up before).
    virtual void OnOWSEndFailed(IString const& shownAddress, IString const& cause)
    {
        (void)shownAddress;
        (void)cause;
    }
    // The service sent the connection on to another address, which it follows: where it was and
    // the target (both as shown), and how ("it answered HTTP 301 Moved Permanently", or its
    // negotiation's reply).
    virtual void OnOWSRedirected(IString const& shownFrom, IString const& shownTarget, IString const& how)
    {
        (void)shownFrom;
        (void)shownTarget;
        (void)how;
    }
    // Before the connection gives up on a redirect it does not follow: the target as shown (its
    // password masked) and why.
    virtual void OnOWSRedirectRefused(IString const& shownTarget, RedirectRefusal refusal)
    {
        (void)shownTarget;
        (void)refusal;
    }
    virtual void OnGetCollectorInfoResponse(NeverNull<Ostiv_GetCollectorInfoResponse_ostivsrv> const& response)
    {
        (void)response;
    }
};

} // namespace Qorva
