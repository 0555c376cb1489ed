#include "Collecting/Unix/Linux/App/Qorva.h"

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/ProgramSignals.h"
#include "Collecting/Unix/Linux/App/SessionRules.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/string_span.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "FileFormats/Zelvan/Zelvan.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

// Well within the 120-second poll period, so a lost session ends soon after its time.
constexpr unsigned SessionCheckMs = 30000;

enum Message
{
    MsgWebServiceRedirectRefused = 225,
    MsgUploaderRedirectRefused = 226,
    MsgWebServiceGivenUp = 265,
    MsgWebServiceRetrying = 271,
    MsgWebServiceRedirected = 272,
    MsgUploaderRedirected = 273,
};

// The service a redirect came from: each has messages of its own, with fields of their own.
enum class RedirectingService
{
    WebService,
    Uploader,
};

// A redirect a web-service worker refused, said on the main thread.
class RedirectRefusedMsg : public CustomMsgState
{
public:
    RedirectRefusedMsg(RedirectingService service, IString const& shownTarget, RedirectRefusal refusal)
        : _service(service), _target(shownTarget), _refusal(refusal)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const&) override
    {
        if (_service == RedirectingService::Uploader)
            PrintReport(MsgUploaderRedirectRefused, FormatArgs(_target, RedirectRefusalText(_refusal)));
        else
            PrintReport(MsgWebServiceRedirectRefused, FormatArgs(_target, RedirectRefusalText(_refusal)));
    }

private:
    RedirectingService _service;
    String _target;
    RedirectRefusal _refusal;
};

// A failed request of the web service that the next push tries again, said on the main thread.
class WebServiceRetryingMsg : public CustomMsgState
{
public:
    WebServiceRetryingMsg(IString const& shownAddress, IString const& cause) : _address(shownAddress), _cause(cause) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const&) override
    {
        PrintReport(MsgWebServiceRetrying, FormatArgs(_address, _cause));
    }

private:
    String _address;
    String _cause;
};

// The web service given up by its worker, said on the main thread.
class WebServiceGivenUpMsg : public CustomMsgState
{
public:
    WebServiceGivenUpMsg(IString const& shownAddress, IString const& cause) : _address(shownAddress), _cause(cause) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).OnWebServiceGivenUpInternal(_address, _cause);
    }

private:
    String _address;
    String _cause;
};

// A redirect a web-service worker follows, said on the main thread. Only the collection web
// service says why it was sent on.
class RedirectedMsg : public CustomMsgState
{
public:
    RedirectedMsg(RedirectingService service, IString const& shownFrom, IString const& shownTarget, IString const& how)
        : _service(service), _from(shownFrom), _target(shownTarget), _how(how)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const&) override
    {
        if (_service == RedirectingService::Uploader)
            PrintReport(MsgUploaderRedirected, FormatArgs(_from, _target));
        else
            PrintReport(MsgWebServiceRedirected, FormatArgs(_from, _target, _how));
    }

private:
    RedirectingService _service;
    String _from;
    String _target;
    String _how;
};

void PostRedirected(TargetManager& manager, RedirectingService service, IString const& shownFrom,
                    IString const& shownTarget, IString const& how)
{
    manager.PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new CustomMsg(
        NeverNullTransfer<CustomMsgState>(new RedirectedMsg(service, shownFrom, shownTarget, how)))));
}

void PostRedirectRefused(TargetManager& manager, RedirectingService service, IString const& shownTarget,
                         RedirectRefusal refusal)
{
    manager.PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new RedirectRefusedMsg(service, shownTarget, refusal)))));
}

} // namespace

qorva::qorva(int consoleDescriptor)
    : _currentTarget(nullptr), _exitRequested(false), _exitCode(ExitDone), _outputName("linux.qorva"),
      _outputNameIsDefault(true), _sessionMinutes(1440), _sessionHours(24), _state(AppIdle), _runFlags(0),
      _replaying(false), _currentConfiguredTarget(0), _nextConfiguredTarget(0), _includeInstalledApps(true),
      _webServiceLost(false), _webServiceClosed(false), _userClosed(false), _finishRequested(false),
      _machineryFailed(false), _webServiceWorkerFailed(false), _finishingNoticeMs(0), _specialMode(0), _assetType(0),
      _finalRequested(false), _utcClock(&DateTime::UtcNow), _steadyClockMs(&SteadyClockMs),
      _sessionCheckMs(SessionCheckMs), _uploadProgressState(0), _packageStarted(false), _packageCode(-1),
      _input(consoleDescriptor)
{
}

// Workers go before what they work on: the uploader and the package writer (which waits for a
// package in progress) before the manifest they read, and the connection, whose worker calls
// back into this object until it has ended. The log writer borrows the targets' machines and
// devices, so it ends before the target manager's destructor shuts every target and the pool
// down.
qorva::~qorva()
{
    // The targets' workers, which report to this object, have ended by now: the program builds
    // it as StopsWorkersFirst<qorva>.
    _uploader.DeletePtr();
    {
        std::lock_guard<std::mutex> hold(_packageLock);
        _zelvanWriter.DeletePtr();
    }
    _manifest.DeletePtr();
    _webServiceConnection.DeletePtr();
    _plogWriter.DeletePtr();
}

void qorva::MessageLoop()
{
    while (!_exitRequested.load()) {
        // A session whose hosts all stopped answering gets no poll that could end it, so its
        // time is also checked here, woken or not.
        bool const polling = _state.load() == AppPolling;
        if (polling)
            _wakeEvent.WaitMs(SessionWaitMs());
        else
            _wakeEvent.Wait();
        MessagePumpAwake();
        if (polling)
            CheckSessionTime();
    }
    XTrace::Info("Leaving the main thread message loop...");
}

void qorva::Exit()
{
    XTrace::Info("Exit() called.");
    _exitRequested.store(true);
    _wakeEvent.Set();
}

void qorva::OnWakeUpMessagePump()
{
    if (!_exitRequested.load())
        _wakeEvent.Set();
}

void qorva::OnCustomMessage(NeverNull<CustomMsgState> const& state)
{
    state->ProcessCustomMsg(GetThis());
}

void qorva::OnProgressUpdate(NeverNull<ProgressUpdate> const&) {}

void qorva::SetRunFlag(uint32_t bits, bool on)
{
    if (on)
        _runFlags |= bits;
    else
        _runFlags &= ~bits;
}

bool qorva::IsRunFlagSet(uint32_t bits) const
{
    return (_runFlags & bits) == bits;
}

// The connection's worker only records the loss; the session's report reads it on the main
// thread.
void qorva::OnOWSConnectionError(int)
{
    _webServiceLost.store(true);
}

void qorva::OnOWSUnreachable(IString const& shownAddress, IString const& cause)
{
    {
        std::lock_guard<std::mutex> guard(_webServiceUnreachableLock);
        _webServiceUnreachableAddress = string_span(shownAddress).std_str();
        _webServiceUnreachableCause = string_span(cause).std_str();
    }
    // At the close the session's end says it, once.
    if (!_webServiceClosed.load())
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new WebServiceGivenUpMsg(shownAddress, cause)))));
}

void qorva::OnOWSFailed(IString const& shownAddress, IString const& cause, bool dataPosted)
{
    {
        std::lock_guard<std::mutex> guard(_webServiceUnreachableLock);
        _webServiceUnreachableAddress = string_span(shownAddress).std_str();
        _webServiceUnreachableCause = string_span(cause).std_str();
        _webServiceAnswered = true;
        _webServiceTookData = dataPosted;
    }
    // The close's push failed: the session's end says it, once, and the session does not go on.
    if (!_webServiceClosed.load())
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new WebServiceGivenUpMsg(shownAddress, cause)))));
}

void qorva::OnOWSRetrying(IString const& shownAddress, IString const& cause)
{
    PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new WebServiceRetryingMsg(shownAddress, cause)))));
}

void qorva::OnWebServiceGivenUpInternal(IString const& shownAddress, IString const& cause)
{
    // Said when it happens, not only at the session's end: the session goes on without the
    // service, and its data go to the log file, which the end names again.
    PrintReport(MsgWebServiceGivenUp,
                FormatArgs(shownAddress, cause, WithOutputExtension(_outputName, OutputExtension())));
}

void qorva::OnOWSClosed() {}

void qorva::OnOWSEndFailed(IString const& shownAddress, IString const& cause)
{
    std::lock_guard<std::mutex> guard(_webServiceUnreachableLock);
    _webServiceEndFailed = true;
    _webServiceEndAddress = string_span(shownAddress).std_str();
    _webServiceEndCause = string_span(cause).std_str();
}

void qorva::OnOWSRedirectRefused(IString const& shownTarget, RedirectRefusal refusal)
{
    PostRedirectRefused(*this, RedirectingService::WebService, shownTarget, refusal);
}

void qorva::OnOWSRedirected(IString const& shownFrom, IString const& shownTarget, IString const& how)
{
    PostRedirected(*this, RedirectingService::WebService, shownFrom, shownTarget, how);
}

void qorva::OnUploaderWebServiceRedirected(IString const& shownFrom, IString const& shownTarget)
{
    PostRedirected(*this, RedirectingService::Uploader, shownFrom, shownTarget, String());
}

void qorva::OnUploaderWebServiceRedirectRefused(IString const& shownTarget, RedirectRefusal refusal)
{
    PostRedirectRefused(*this, RedirectingService::Uploader, shownTarget, refusal);
}

double qorva::ConvertToGB(uint64_t blocks, uint64_t blockSize)
{
    return static_cast<double>(blocks) * static_cast<double>(blockSize) / 1073741824.0;
}

} // namespace Qorva
