// UploaderWebService: uploads the files of one package manifest to the Brenvale upload service
// (JSON over HTTPS) on a worker thread of its own, with retries, back-off and one outcome.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/IO/File.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/RedirectRefusal.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Thread.h"
#include "FileFormats/Zelvan/QorvaManifestProgress.h"

namespace Qorva {

class IString;
class Json;
class OstivMetaTag;
class ZelvanManifest;

// The outcome, sent as UploadStatus and reported as the completion code.
using UploaderWebServiceStatus = int32_t;
constexpr UploaderWebServiceStatus UploaderStatusSuccess = 0;
constexpr UploaderWebServiceStatus UploaderStatusError = 1;
constexpr UploaderWebServiceStatus UploaderStatusUserCancelled = 2;

// Every callback runs on the uploader's worker thread; implementations hand them to their own
// thread and never call back into the uploader.
class UploaderWebServiceCallback : public QorvaManifestProgress
{
public:
    virtual void OnUploaderWebServiceConnected() {}
    // Not called once the outcome was reported. Code 1 for a refused server certificate. Not
    // called for a collected file that cannot be read: the outcome 1 comes alone, and the
    // manifest's _unreadableSource names the file and the cause.
    virtual void OnUploaderWebServiceError(IString const& text, bool retrying, int code)
    {
        (void)text;
        (void)retrying;
        (void)code;
    }
    // No connection to the service was ever made: the address (as the upload uses it, as shown)
    // and the cause (the name not resolved, the connection refused, the TLS handshake failed). With
    // `retrying` at each failed try, as it fails; without it once, when
    // the upload gives up. Errors of a connection that was never made never come to
    // OnUploaderWebServiceError: nothing was lost.
    virtual void OnUploaderWebServiceUnreachable(IString const& address, IString const& cause, bool retrying)
    {
        (void)address;
        (void)cause;
        (void)retrying;
    }
    // A request that reached the service failed: the address (as shown) and the cause (a refused
    // certificate with its fingerprint, a status with its meaning, a close, a time-out). With
    // `retrying` when another try follows; without it once, when the upload gives up or was
    // refused (no retry mends a refused certificate, 401 or 403), before the outcome 1.
    virtual void OnUploaderWebServiceFailed(IString const& address, IString const& cause, bool retrying)
    {
        (void)address;
        (void)cause;
        (void)retrying;
    }
    // The service redirected the upload to an address it does not follow (the target as shown, its
    // password masked, and why); the outcome 1 follows, and no OnUploaderWebServiceError.
    virtual void OnUploaderWebServiceRedirectRefused(IString const& shownTarget, RedirectRefusal refusal)
    {
        (void)shownTarget;
        (void)refusal;
    }
    // The service's reply to the negotiation sends the upload on to another address, which the
    // upload follows: where it was (as shown) and the target (as shown).
    virtual void OnUploaderWebServiceRedirected(IString const& shownFrom, IString const& shownTarget)
    {
        (void)shownFrom;
        (void)shownTarget;
    }
    // After each accepted fragment: bytes read into fragments so far, and the manifest's total.
    virtual void OnUploaderWebServiceProgress(int64_t sent, int64_t total)
    {
        (void)sent;
        (void)total;
    }
    // Exactly once.
    virtual void OnUploaderWebServiceManifestCompleted(int status) { (void)status; }
};

class UploaderWebService : public Thread
{
public:
    class UploaderWebServiceMsg;
    class CloseConnectionMsg;

    // Largest fragment whatever the service grants.
    static constexpr int64_t MaxFragmentSize = 10485760;
    // The service's replies (negotiation, session, file and status answers) are small JSON; a
    // larger reply is refused unread. A fragment's reply is not read, and so kept only up to the
    // session's own small bound. A fragment's answer may take the service minutes to begin (its
    // idle time-out is 500 s); a fragment going out and every reply once it comes are held to
    // the floor, however long they take above it.
    static constexpr int64_t ReplyBound = 1024 * 1024;
    static constexpr RateFloor PaceFloor = UsableRate;

    // Starts the worker, which begins the upload at once. The callback and the manifest must
    // outlive the uploader. The test flag "UploaderBackoffScale=F" scales the waits between
    // retries, and "UploaderReplySeconds=N" the wait for a reply (tests only).
    UploaderWebService(NeverNull<UploaderWebServiceCallback> const& callback,
                       NeverNull<ZelvanManifest> const& manifest, IString const& projectName);
    // CloseConnection(1): a running upload ends its session with UploadStatus 1 and reports
    // outcome 2 unless an outcome came first.
    ~UploaderWebService() override;

    UploaderWebService(UploaderWebService const&) = delete;
    UploaderWebService& operator=(UploaderWebService const&) = delete;

    // Blocks until the worker has ended (after its last callback); nothing once closed.
    void CloseConnection(UploaderWebServiceStatus status);

protected:
    void DoWork() override;

private:
    // The first try of the session's start; true when it failed and is tried again (after the
    // wait every retry takes).
    bool InternalSendManifest();
    bool InternalSendNegotiateProtocol();
    bool InternalParseNegotiateProtocolResponse(Json& reply, bool& again);
    bool InternalEstablishSession();
    bool InternalPrepareToSendFile();
    bool InternalUploadFileFragment();
    // Fills the fragment buffer from the open file (taking the read started ahead, if any) and
    // starts reading the fragment after it; false after a read failure or a source that ended
    // before the entry's length.
    bool ReadFragment();
    bool InternalFileUploadComplete();
    // A collected file could not be opened or read whole (the manifest names it): the upload
    // ends with an error and no retry. Returns false.
    bool FailOnSource();
    void InternalCloseConnection(UploaderWebServiceStatus status);
    bool InternalDoOperations();
    // A failed step: true when it was the last try (the upload has then been closed). Once the
    // process has run short of descriptors, every try is the last.
    bool FailStep(int limit);
    void GiveUp();
    // The process ran short of descriptors since this upload began.
    bool ShortOfDescriptors() const;

    // The reply object of an HTTP 200 whose body is JSON, or null.
    CanBeNullTransfer<Json> InternalPostRequest(char const* path, Json const& request, IString const& shown);
    int InternalPostRequestNoResponse(char const* path, Json const& request);
    Http::Session& SessionFor(IString const& url);
    void DropSession();
    void InternalPostError(IString const& text, bool retrying, int code);
    // A failed request of an upload that never reached the service, with the cause of its last
    // request.
    void InternalPostUnreachable(bool retrying);
    // No request of this upload has had a connection yet, and the last one had none.
    bool NeverReached() const;
    // Notes the connection, the cause and whether it was a refusal of the last request.
    void NoteConnection(Http::WebResult const& result);
    // After a failed request: a refusal ends the upload at once, said with its cause.
    void EndWhenRefused();
    // A reply that ends the upload (the cause as said): said, closed, outcome 1. Returns false.
    bool EndOnReply(IString const& cause);
    // A failed try that will be repeated, said with its cause.
    void SayRetry();
    // Waits before the next try: longer after each failure of the step, and never at once.
    void WaitBeforeRetry();
    // The last failure of a request that reached the service, with its cause.
    void InternalPostFailure(bool retrying);
    void InternalPostComplete(UploaderWebServiceStatus status);
    void ResetRetries();

    UploaderWebServiceCallback* _callback;
    MessageQueue _queue;
    bool _exitLoop;
    AutoResetEvent _workEvent;
    AutoResetEvent _exitedEvent;
    String _sessionId;
    FixedString _sessionIdEncoded;
    Shared<Http::Session> _session;
    std::atomic<bool> _closed;
    bool _paused;
    ZelvanManifest* _manifest;
    Shared<OstivMetaTag> _metaTag;
    int32_t _state;
    int32_t _retryCount;
    String _baseUrl;
    int32_t _redirectCount;
    // Where the negotiation's redirects have sent the upload, from the meta tag's address.
    RedirectTrail _redirects;
    String _protocol;
    int64_t _fragmentSize;
    int32_t _fileIndex;
    String _fileId;
    FixedString _fileIdEncoded;
    File* _openFile;
    File _ownedFile;
    Buffer _fragmentBuffer;
    int32_t _sequence;
    int32_t _bytesInBuffer;
    int64_t _fileBytesSent;
    String _projectName;
    std::atomic<bool> _stop;
    // What the manifest's preparation watches: it reads a plain flag.
    volatile bool _cancelPreparation;
    int64_t _totalSent;
    int64_t _totalSize;
    int32_t _completion;
    int32_t _lastError;
    // A request of this upload had a connection to the service.
    bool _reached;
    // Why the last request had no connection (empty when it had one).
    String _lastConnectFailure;
    // Why the last request failed, in the console's words, and whether no retry mends it.
    String _lastCause;
    bool _lastRefused;
    int32_t _backoff;
    double _backoffScale;
    int _jsonTimeoutSeconds;
    int _fragmentTimeoutSeconds;
    int const _shortagesBefore;
    // CloseConnection has waited for the worker (owner side only).
    bool _closeWaited;
    // The fragment after the one being sent, while it is read ahead.
    Buffer _nextFragment;
    // Last: destroyed first, so a read still running ends before its file and buffer go.
    FileReadAhead _readAhead;
};

} // namespace Qorva
