// The uploader's retries: how many a step gets, the wait before each, and the give-up.
#include <algorithm>

#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Strings/FormatArgs.h"
#include "WebServices/UploaderWebService.h"

namespace Qorva {

namespace {

// The waits before the retries of a step grow by this much, up to the most.
constexpr int BackoffStepSeconds = 5;
constexpr int MostBackoffSeconds = 20;

} // namespace

void UploaderWebService::ResetRetries()
{
    _retryCount = 0;
    _backoff = 0;
}

bool UploaderWebService::FailStep(int limit)
{
    if (++_retryCount <= limit && !ShortOfDescriptors()) {
        SayRetry();
        return false;
    }
    GiveUp();
    return true;
}

bool UploaderWebService::ShortOfDescriptors() const
{
    return DescriptorShortages() > _shortagesBefore;
}

void UploaderWebService::GiveUp()
{
    if (ShortOfDescriptors())
        XTrace::Error("The upload stopped: the process ran short of descriptors.");
    else
        XTrace::Error("Reached max retry limit.");
    _state = -1;
    if (NeverReached())
        InternalPostUnreachable(false);
    else
        InternalPostFailure(false);
    InternalCloseConnection(UploaderStatusError);
    InternalPostComplete(UploaderStatusError);
}

void UploaderWebService::SayRetry()
{
    if (NeverReached())
        InternalPostUnreachable(true);
    else
        InternalPostFailure(true);
}

void UploaderWebService::WaitBeforeRetry()
{
    // 5 seconds after a first failure, 5 more after each further one, 20 at most: a service
    // that fails at once is never tried again at once.
    _backoff = std::min(_backoff + BackoffStepSeconds, MostBackoffSeconds);
    unsigned const ms = static_cast<unsigned>(_backoff * 1000 * _backoffScale);
    XTrace::Info("Trying the upload service again in {0,n} ms.", FormatArgs(static_cast<int>(ms)));
    // A message (the owner's close) ends the wait early.
    _workEvent.WaitMs(ms);
}

} // namespace Qorva
