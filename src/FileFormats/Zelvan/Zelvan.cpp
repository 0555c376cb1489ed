/*
 * Writes one package on a worker thread and reports how it ended. BeginWriting queues a
 * ZelvanBeginMessage and wakes DoWork, whose Process call leads back into InternalWriteFile; that
 * takes the key from the meta tag, lets the manifest do the writing and hands the sink a final
 * status. Progress comes back through OnZelvanFileToProgress on the same worker. The status and
 * the cancel flag are set under _statusLock, while _engineLock guards the closed flag that the
 * destructor waits for.
 */
#include "FileFormats/Zelvan/Zelvan.h"

#include <memory>

#include "Core/Crypto/RsaKey.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "FileFormats/Zelvan/ZelvanProgress.h"

namespace Qorva {

namespace {

// What a package takes from the meta tag: true for a valid tag, with its collector id as the
// key id and its public key (which may hold no key: the package is then written plain).
bool ReadPackageKey(OstivMetaTag const& tag, String& keyId, RsaKey const*& key)
{
    if (!tag._valid)
        return false;
    keyId.Copy(tag.CollectorId);
    // The pointer leads into the tag itself, so the caller must hold the tag for as long as it
    // uses the key.
    key = &tag._publicKey;
    return true;
}

} // namespace

Zelvan::Zelvan() : _quit(false), _closed(false), _status(-1), _cancel(false), _sink(nullptr)
{
    // Started last, once the members that DoWork reads are initialised.
    Start();
}

Zelvan::~Zelvan()
{
    for (;;)
    {
        {
            StackLock lock(_engineLock);
            if (_closed)
                break;
        }
        XTrace::Info("Waiting for ZELVAN package file engine to close...");
        // Set before the wake-up, so that a worker woken with an empty queue sees it and leaves
        // its loop.
        _quit = true;
        _workEvent.Set();
        _closedEvent.Wait();
    }
    // The worker still leaves the engine lock after reporting closed: the members it touches
    // must outlive it.
    Join();
}

void Zelvan::BeginWriting(IString const& fileName, NeverNull<ZelvanProgress> const& sink,
                          NeverNull<ZelvanManifest> const& manifest)
{
    // Queued before the event is set, so that the woken worker finds the message.
    _queue.AddMessage(NeverNullTransfer<Message>(new ZelvanBeginMessage(*this, *sink, fileName, *manifest)));
    _workEvent.Set();
}

void Zelvan::OnZelvanFileToProgress(int64_t done, int64_t total)
{
    // The sink is null until InternalWriteFile stores it.
    if (_sink != nullptr)
        _sink->OnZelvanProgress(done, total);
}

void Zelvan::CancelZelvanFile()
{
    StackLock lock(_statusLock);
    // The flag is what the manifest's writing is given to watch, and it is not reset; the status
    // alone would be overwritten by the write's result.
    _cancel = true;
    _status = ZelvanProgress::Cancelled;
}

bool Zelvan::InternalIsCancelled()
{
    StackLock lock(_statusLock);
    return _status == ZelvanProgress::Cancelled;
}

void Zelvan::DoWork()
{
    // A package queued before the owner let go is still written (and reported): quitting only
    // ends the wait for more work.
    for (;;)
    {
        CanBeNullTransfer<Message> next = _queue.Dequeue();
        if (next.IsNull())
        {
            if (_quit)
                break;
            _workEvent.Wait();
            continue;
        }
        // Owns the message, which is deleted at the end of this pass, after Process has returned.
        std::unique_ptr<Message> message(next.Release());
        if (auto* request = dynamic_cast<ZelvanWriterMessage*>(message.get()))
            request->Process();
        if (_quit)
            break;
    }
    StackLock lock(_engineLock);
    XTrace::Info("ZELVAN package file engine closed.");
    _closed = true;
    _closedEvent.Set();
}

void Zelvan::InternalWriteFile(IString const& fileName, NeverNull<ZelvanProgress> const& sink,
                               NeverNull<ZelvanManifest> const& manifest)
{
    _sink = sink.ptr();
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    String keyId;
    RsaKey const* key = nullptr;
    bool valid = tag && ReadPackageKey(*tag, keyId, key);
    RsaKey none;
    bool written;
    if (valid)
    {
        XTrace::Info("Writing out the manifest file to {0,s}", FormatArgs(fileName));
        written = manifest->WriteManifestFileData(String(fileName), keyId, key != nullptr ? *key : none,
                                                  CanBeNull<QorvaManifestProgress>(this), &_cancel);
    }
    else
    {
        XTrace::Error("Generating ZELVAN file with empty collector.");
        // No cancel flag is passed here, so a cancel does not interrupt this write, yet the sink
        // is still told Cancelled.
        written = manifest->WriteManifestFileData(String(fileName), String(""), none,
                                                  CanBeNull<QorvaManifestProgress>(this), nullptr);
    }

    {
        StackLock lock(_statusLock);
        if (written)
        {
            XTrace::Info("Writing manifest file complete.");
            _status = ZelvanProgress::Written;
        }
        else
        {
            XTrace::Error("Writing manfiest file failed.");
            _status = ZelvanProgress::Failed;
        }
    }
    {
        StackLock lock(_statusLock);
        // A cancel outranks the result: if it came during a write that then succeeded, _status
        // went from Cancelled to Written above and returns to Cancelled here.
        if (_cancel)
            _status = ZelvanProgress::Cancelled;
        // Called with _statusLock held, so a CancelZelvanFile from another thread waits until the
        // sink returns.
        sink->OnZelvanFileComplete(_status);
    }
    _quit = true;
}

ZelvanBeginMessage::ZelvanBeginMessage(Zelvan& writer, ZelvanProgress& sink, IString const& fileName,
                                       ZelvanManifest& manifest)
    : _writer(writer), _sink(sink), _fileName(fileName), _manifest(manifest)
{
}

void ZelvanBeginMessage::Process()
{
    _writer.InternalWriteFile(_fileName, NeverNull<ZelvanProgress>(&_sink), NeverNull<ZelvanManifest>(&_manifest));
}

} // namespace Qorva
