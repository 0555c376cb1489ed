// Zelvan: the package writer - a worker thread that writes exactly one package file from a
// manifest and reports progress and one completion code to its ZelvanProgress.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Async/Message.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"
#include "FileFormats/Zelvan/QorvaManifestProgress.h"

namespace Qorva {

class IString;
class ZelvanManifest;
class ZelvanProgress;

class Zelvan final : public Thread, public QorvaManifestProgress
{
public:
    // Starts the worker.
    Zelvan();
    // Waits until the worker has ended, so a package in progress is finished first.
    ~Zelvan() override;

    // Queues the package; the sink and the manifest must outlive the writing. The worker ends
    // after this one package.
    void BeginWriting(IString const& fileName, NeverNull<ZelvanProgress> const& sink,
                      NeverNull<ZelvanManifest> const& manifest);
    // Forwards the file writer's progress to the sink's OnZelvanProgress.
    void OnZelvanFileToProgress(int64_t done, int64_t total) override;
    void CancelZelvanFile();
    bool InternalIsCancelled();
    // The body of one package, on the worker.
    void InternalWriteFile(IString const& fileName, NeverNull<ZelvanProgress> const& sink,
                           NeverNull<ZelvanManifest> const& manifest);

protected:
    void DoWork() override;

private:
    MessageQueue _queue;
    AutoResetEvent _workEvent;
    AutoResetEvent _closedEvent;
    std::atomic<bool> _quit;
    bool _closed;
    int32_t _status;
    Lock _engineLock;
    Lock _statusLock;
    volatile bool _cancel;
    ZelvanProgress* _sink;
};

// Requests for the writer's worker.
class ZelvanWriterMessage : public Message
{
public:
    virtual void Process() = 0;
};

class ZelvanBeginMessage : public ZelvanWriterMessage
{
public:
    ZelvanBeginMessage(Zelvan& writer, ZelvanProgress& sink, IString const& fileName, ZelvanManifest& manifest);
    void Process() override;

private:
    Zelvan& _writer;
    ZelvanProgress& _sink;
    String _fileName;
    ZelvanManifest& _manifest;
};

} // namespace Qorva
