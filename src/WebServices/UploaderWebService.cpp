// The uploader's owner side, its worker's loop and the dispatcher of its steps. The session's
// steps (UploaderWebServiceSteps.cpp), each file's (UploaderWebServiceFileSteps.cpp), the retries
// (UploaderWebServiceRetries.cpp) and the causes said (UploaderWebServiceCauses.cpp) have files
// of their own.
#include "WebServices/UploaderWebService.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Core/Async/Message.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "WebServices/WebServiceAddress.h"

namespace Qorva {

namespace {

constexpr int JsonTimeoutSeconds = 30;
constexpr int FragmentTimeoutSeconds = 500;
constexpr int MaxNegotiationRetries = 6;
constexpr int MaxStepRetries = 50;

} // namespace

class UploaderWebService::UploaderWebServiceMsg : public Message
{
public:
    explicit UploaderWebServiceMsg(UploaderWebService& uploader) : _uploader(uploader) {}
    virtual void Process() = 0;

protected:
    UploaderWebService& _uploader;
};

class UploaderWebService::CloseConnectionMsg : public UploaderWebService::UploaderWebServiceMsg
{
public:
    CloseConnectionMsg(UploaderWebService& uploader, UploaderWebServiceStatus status)
        : UploaderWebServiceMsg(uploader), _status(status)
    {
    }
    void Process() override { _uploader.InternalCloseConnection(_status); }

private:
    UploaderWebServiceStatus _status;
};

// ---------------------------------------------------------------- owner side

UploaderWebService::UploaderWebService(NeverNull<UploaderWebServiceCallback> const& callback,
                                       NeverNull<ZelvanManifest> const& manifest, IString const& projectName)
    : _callback(callback.ptr()), _exitLoop(false), _closed(false), _paused(false), _manifest(manifest.ptr()),
      _metaTag(StaticState::GetMetaTag()), _state(0), _retryCount(0), _redirectCount(0), _fragmentSize(0),
      _fileIndex(0), _openFile(nullptr), _sequence(0), _bytesInBuffer(0), _fileBytesSent(0),
      _projectName(projectName), _stop(false), _cancelPreparation(false), _totalSent(0), _totalSize(0),
      _completion(-1), _lastError(0), _reached(false), _lastRefused(false), _backoff(0), _backoffScale(1.0),
      _jsonTimeoutSeconds(JsonTimeoutSeconds), _fragmentTimeoutSeconds(FragmentTimeoutSeconds),
      _shortagesBefore(DescriptorShortages()), _closeWaited(false)
{
    QORVA_FRAME();
    _baseUrl = BaseForPaths(_metaTag ? _metaTag->UploaderWebSeriviceUrl : String(""));
    XTrace::Info("Uploader API: {0,s}", FormatArgs(ShownAddress(_baseUrl)));
    String scale = StaticState::GetTestFlagValue(String("UploaderBackoffScale"));
    if (!scale.empty())
        _backoffScale = std::max(0.0, std::atof(scale.GetPtr()));
    String replySeconds = StaticState::GetTestFlagValue(String("UploaderReplySeconds"));
    if (!replySeconds.empty()) {
        _jsonTimeoutSeconds = std::max(1, std::atoi(replySeconds.GetPtr()));
        _fragmentTimeoutSeconds = _jsonTimeoutSeconds;
    }
    Start();
}

UploaderWebService::~UploaderWebService()
{
    CloseConnection(UploaderStatusError);
}

void UploaderWebService::CloseConnection(UploaderWebServiceStatus status)
{
    // The worker marks the upload closed itself when it ends early, and may still be on its way
    // out then: only a second close by the owner returns at once, so the worker is always waited
    // for before the object goes.
    if (_closeWaited)
        return;
    _closeWaited = true;
    // Stop goes first: a worker that takes the close message at once must already see it when
    // it decides on the cancelled outcome.
    _stop.store(true, std::memory_order_release);
    _cancelPreparation = true;
    _queue.AddMessage(NeverNullTransfer<Message>(new CloseConnectionMsg(*this, status)));
    _workEvent.Set();
    _exitedEvent.Wait();
    Join();
    _closed.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- worker

void UploaderWebService::DoWork()
{
    QORVA_FRAME();
    bool retryDue = InternalSendManifest();
    if (_closed.load(std::memory_order_acquire)) {
        XTrace::Info("Uploader Web Service exiting thread loop.");
        _exitedEvent.Set();
        return;
    }
    while (!_exitLoop) {
        CanBeNullTransfer<Message> next = _queue.Dequeue();
        if (!next.IsNull()) {
            std::unique_ptr<Message> message(next.Release());
            static_cast<UploaderWebServiceMsg*>(message.get())->Process();
            continue;
        }
        if (retryDue) {
            retryDue = false;
            WaitBeforeRetry();
            continue;
        }
        if (InternalDoOperations())
            continue;
        if (_state == 0) {
            _workEvent.Wait();
            continue;
        }
        retryDue = true;
    }
    XTrace::Info("Uploader Web Service exiting thread loop.");
    if (_stop.load(std::memory_order_acquire))
        InternalPostComplete(UploaderStatusUserCancelled);
    _exitedEvent.Set();
}

bool UploaderWebService::InternalSendManifest()
{
    // The service signs the collector in by its signature and takes no password: credentials in
    // its address are neither sent nor dropped silently, and nothing goes to that host.
    UserPartReading const reading = ReadUserPart(_baseUrl);
    AddressFault const fault = ServiceFaultBeforeUse(_baseUrl);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        XTrace::Error("The upload service's address {0,s} holds {1,s}, which the service takes none of: nothing is "
                      "sent.",
                      FormatArgs(ShownAddress(_baseUrl), UserPartWords(_baseUrl)));
    } else if (fault != AddressFault::None) {
        // Never tried as another address, nor retried as one that was not reached.
        XTrace::Error("The upload service's address {0,s} cannot be used: {1,s}; nothing is sent.",
                      FormatArgs(ShownAddress(_baseUrl), AddressFaultWords(fault)));
    }
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password || fault != AddressFault::None) {
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        _closed.store(true, std::memory_order_release);
        return false;
    }
    // The manifest goes out as JSON: a name that is not UTF-8 would reach the service unreadable.
    if (!_manifest->RefuseNonUtf8Names().empty()) {
        InternalPostComplete(UploaderStatusError);
        _state = -1;
        _closed.store(true, std::memory_order_release);
        return false;
    }
    if (!_manifest->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(_callback), &_cancelPreparation)) {
        if (_stop.load(std::memory_order_acquire)) {
            InternalPostComplete(UploaderStatusUserCancelled);
        } else {
            XTrace::Error("Failed to preprocess manifest files for uploading.");
            // A collected file that cannot be read is no connection lost: the application names it.
            if (_manifest->_unreadableSource.empty())
                InternalPostError(StaticString("Lost connection with the web service"), false, 0);
            InternalPostComplete(UploaderStatusError);
            _state = -1;
        }
        _closed.store(true, std::memory_order_release);
        return false;
    }
    _redirects.Start(Url(_baseUrl));
    _totalSent = 0;
    _totalSize = _manifest->_uploadTotal;
    _state = 1;
    if (!InternalSendNegotiateProtocol()) {
        if (_state == -1) {
            InternalCloseConnection(UploaderStatusError);
            InternalPostComplete(UploaderStatusError);
        } else if (ShortOfDescriptors()) {
            GiveUp();
        } else {
            SayRetry();
            return true;
        }
        return false;
    }
    _state = 2;
    ResetRetries();
    if (InternalEstablishSession()) {
        _state = 3;
        ResetRetries();
        return false;
    }
    if (_state == -1)
        return false;
    SayRetry();
    return true;
}

bool UploaderWebService::FailOnSource()
{
    // A collected file that cannot be read is no connection lost and no retry mends it: no
    // error text of the service is reported, the outcome carries the file and the cause
    // (_unreadableSource), which the owner shows.
    XTrace::Error("Uploading stopped: the collected file {0,s}.", FormatArgs(String(_manifest->_unreadableSource)));
    InternalPostComplete(UploaderStatusError);
    _state = -1;
    return false;
}
bool UploaderWebService::InternalDoOperations()
{
    if (_state == -1)
        return false;
    if (_state == 1) {
        if (InternalSendNegotiateProtocol()) {
            ResetRetries();
            _state = 2;
            return true;
        }
        if (_state == -1) {
            InternalCloseConnection(UploaderStatusError);
            InternalPostComplete(UploaderStatusError);
            return true;
        }
        return FailStep(MaxNegotiationRetries);
    }
    if (_state == 2) {
        if (InternalEstablishSession()) {
            ResetRetries();
            _state = 3;
            return true;
        }
        return _state == -1 ? false : FailStep(MaxStepRetries);
    }
    if (_stop.load(std::memory_order_acquire))
        return true;
    for (;;) {
        if (_fileIndex >= _manifest->_files.Count()) {
            _state = 0;
            XTrace::Info("No more files in manifest to post.  Closing session and connection...");
            InternalCloseConnection(UploaderStatusSuccess);
            InternalPostComplete(UploaderStatusSuccess);
            return true;
        }
        ZelvanManifest::ManifestFile* entry = _manifest->_files[_fileIndex];
        if (_state == 3 && entry->_length <= 0) {
            XTrace::Error("File is zero length.  skipping this file: {0,s}", FormatArgs(entry->_storedName));
            ++_fileIndex;
            continue;
        }
        break;
    }
    bool done = false;
    if (_state == 3) {
        done = InternalPrepareToSendFile();
        if (done) {
            _state = 4;
            ResetRetries();
        }
    } else if (_state == 4) {
        done = InternalUploadFileFragment();
    } else if (_state == 5) {
        done = InternalFileUploadComplete();
    }
    if (done)
        return true;
    return _state == -1 ? false : FailStep(MaxStepRetries);
}

} // namespace Qorva
