/*
 * Runs the engine thread, which takes messages off a queue one at a time, and keeps the list of
 * live sessions under _sessionsLock. A wake-up carries a session id from PostWakeup through the
 * queue to DoWork, whose message calls WakeSession to look the id up and wake the session. The
 * destructor stops the thread before the queue and list go away.
 */
#include "Core/Net/Http/Http.h"


#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Strings/IString.h"

namespace Qorva {

Shared<Http> StaticState::GetHttp()
{
    QORVA_FRAME();
    Shared<Http> engine(new Http());
    engine->LoadMethods();
    return engine;
}

Http::Http() : _state(StaticState::Instance()), _defaultContentType(DefaultContentType), _stop(false)
{
    QORVA_FRAME_CONTEXT("Http Engine");
    Start();
}

// The flag is set before the event, so the thread finds it true once woken. _stoppedEvent is set
// while the thread is still inside DoWork, hence the Join before any member is destroyed.
Http::~Http()
{
    XTrace::Info("Deleting HTTP engine.");
    _stop.store(true);
    _wakeEvent.Set();
    if (IsStarted())
        _stoppedEvent.Wait();
    Join();
    _queue.Clear();
}

void Http::LoadMethods() {}

void Http::DoWork()
{
    QORVA_FRAME_CONTEXT("Http Engine");
    // The stop flag is read after each message or wait, so once it is set at most one more message
    // runs; what remains queued is left for the destructor's Clear.
    for (;;) {
        Message* message = _queue.Dequeue().Release();
        // The cast is unchecked: whatever is put into _queue must derive from HttpThreadMessage.
        if (message != nullptr)
            static_cast<HttpThreadMessage*>(message)->Process();
        else
            _wakeEvent.WaitMs(1000);
        delete message;
        if (_stop.load()) {
            _stoppedEvent.Set();
            return;
        }
    }
}

void Http::RegisterSession(NeverNull<Http::Session> const& session)
{
    QORVA_FRAME();
    StackLock guard(_sessionsLock);
    session->_registered = true;
    _sessions.Add(new SessionReference(session.ptr(), session->_id));
}

void Http::UnregisterSession(NeverNull<Http::Session> const& session)
{
    QORVA_FRAME();
    StackLock guard(_sessionsLock);
    session->_registered = false;
    // Matched by id, not by address; an id that is not listed changes nothing.
    for (int i = 0; i < _sessions.Count(); ++i) {
        if (_sessions[i]->_id == session->_id) {
            _sessions.RemoveAt(i);
            return;
        }
    }
}

CanBeNull<Http::Session> Http::LookupSession(uint32_t id)
{
    StackLock guard(_sessionsLock);
    for (SessionReference* reference : _sessions)
        if (reference->_id == id)
            return CanBeNull<Http::Session>(reference->_session);
    return CanBeNull<Http::Session>();
}

void Http::PostWakeup(uint32_t sessionId)
{
    // Queued before the event is set: the other way round, the thread could wake to an empty queue
    // and wait up to 1000 ms more.
    _queue.AddMessage(NeverNullTransfer<Message>(new HttpOnWakeupMsg(this, sessionId)));
    _wakeEvent.Set();
}

void Http::WakeSession(uint32_t id)
{
    // The lock is held while the session is woken: its destructor unregisters under the same
    // lock, so it cannot go away in between.
    StackLock guard(_sessionsLock);
    // LookupSession takes _sessionsLock again on this thread, so the lock has to be re-entrant.
    CanBeNull<Http::Session> session = LookupSession(id);
    if (!session.IsNull())
        session->WakeupSessionDoWork();
}

void Http::HttpOnWakeupMsg::Process()
{
    _engine->WakeSession(_sessionId);
}

Http::WebResult::WebResult()
    : _status(0), _returnAsChain(false), _bodySink(nullptr), _sinkBytes(0), _bodyUnused(false), _bodyCut(false),
      _cutBodyLength(0), _socketErrorCode(0), _nameRefused(false),
      _refusal(HttpReplyRefusal::None), _refusalLimit(0), _refusalBytes(0), _refusalMs(0), _replyBound(0)
{
}

Http::WebResult::~WebResult() = default;

Http::Utf8NetworkBuffer::Utf8NetworkBuffer(IString const& text) : _length(0)
{
    // A null or empty text leaves the length 0, and CopyToBuffer then does not touch its target.
    if (text.IsNull() || text.GetLength() <= 0)
        return;
    _buffer.Copy(text.GetPtr(), text.GetLength());
    _length = text.GetLength();
}

void Http::Utf8NetworkBuffer::CopyToBuffer(NeverNull<Buffer> const& target, int offset) const
{
    if (_length > 0)
        target->Copy(_buffer._data, offset, _length);
}

} // namespace Qorva
