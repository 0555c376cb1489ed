// What the package writer and the uploader report while a hand-off runs: each callback arrives on
// their worker thread and only posts a message; its twin prints the progress and the outcome on
// the main thread, in the order posted, and ends the run.
#include <cmath>
#include <string>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"
#include "FileFormats/Zelvan/Zelvan.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

// Two spinner frames of one character each, printed in turn after the upload percentage. The last
// of the eight backspaces in the next redraw covers the frame.
StaticString const g_progress[2] = {StaticString("\\"), StaticString("/")};
// The frame printed last. It is advanced before printing, so the first report shows "/" and the
// next one "\".
int32_t g_progressIndex = 0;
// The total of the first preparation report, with 0 meaning none has been seen yet. This and the
// count below are used only by OnZelvanFileToProgress, to check that successive reports agree.
int64_t g_debugBytesToCopy = 0;
int64_t g_debugBytesCopied = 0;

namespace {

// PrintMessage and PrintReport choose a text by these numbers. A call passes the arguments its
// text takes, so a number and the arguments at its call belong together.
enum Message
{
    MsgConnected = 17,
    MsgConnectionLost = 19,
    MsgPackageError = 50,
    MsgReconnecting = 122,
    MsgPackageCreated = 137,
    MsgUploadCompleted = 160,
    MsgUnreadableSource = 181,
    MsgUploadServiceUnreachable = 202,
    MsgUploadServiceNeverReached = 203,
    MsgUploadServiceFailedRetrying = 263,
    MsgUploadServiceFailed = 264,
};

// A figure such as " 25.0% " takes seven columns: five for the number, then the percent sign and a
// blank. Eight backspaces also cover the spinner frame behind it.
constexpr char const* SevenBackspaces = "\b\b\b\b\b\b\b";
constexpr char const* EightBackspaces = "\b\b\b\b\b\b\b\b";

// The cast is unchecked, so the manager that processes these messages must be a qorva. That holds
// here because each callback passes its own object to Post.
qorva& App(NeverNull<TargetManager> const& manager)
{
    return static_cast<qorva&>(*manager);
}

// A worker's report with one code, for its main-thread twin.
template <void (qorva::*Twin)(int)> class CodeMsg : public CustomMsgState
{
public:
    // The twin is a template argument, so the message has to carry only the code, and each alias
    // below is a type of its own.
    explicit CodeMsg(int code) : _code(code) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override { (App(manager).*Twin)(_code); }

private:
    int _code;
};

// A worker's report of bytes done out of a total, for its main-thread twin.
template <void (qorva::*Twin)(int64_t, int64_t)> class FiguresMsg : public CustomMsgState
{
public:
    FiguresMsg(int64_t done, int64_t total) : _done(done), _total(total) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        (App(manager).*Twin)(_done, _total);
    }

private:
    int64_t _done;
    int64_t _total;
};

using OnZelvanFileCompleteMsg = CodeMsg<&qorva::OnZelvanFileCompleteInternal>;
using OnUploaderWebServiceManifestCompletedMsg = CodeMsg<&qorva::OnUploaderWebServiceManifestCompletedInternal>;
using OnZelvanProgressMsg = FiguresMsg<&qorva::OnZelvanProgressInternal>;
using OnZelvanFileToProgressMsg = FiguresMsg<&qorva::OnZelvanFileToProgressInternal>;
using OnUploaderWebServiceProgressMsg = FiguresMsg<&qorva::OnUploaderWebServiceProgressInternal>;

class OnUploaderWebServiceConnectedMsg : public CustomMsgState
{
public:
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        App(manager).OnUploaderWebServiceConnectedInternal();
    }
};

// Address and cause are kept as String members, not as references to the callback's arguments,
// because the message is processed later on the main thread, when the callback may have returned.
class OnUploaderWebServiceUnreachableMsg : public CustomMsgState
{
public:
    OnUploaderWebServiceUnreachableMsg(IString const& address, IString const& cause, bool retrying)
        : _address(address), _cause(cause), _retrying(retrying)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        App(manager).OnUploaderWebServiceUnreachableInternal(_address, _cause, _retrying);
    }

private:
    String _address;
    String _cause;
    bool _retrying;
};

class OnUploaderWebServiceFailedMsg : public CustomMsgState
{
public:
    OnUploaderWebServiceFailedMsg(IString const& address, IString const& cause, bool retrying)
        : _address(address), _cause(cause), _retrying(retrying)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        App(manager).OnUploaderWebServiceFailedInternal(_address, _cause, _retrying);
    }

private:
    String _address;
    String _cause;
    bool _retrying;
};

// Carries the code beside the text because the twin treats code 1 differently from a lost
// connection.
class OnUploaderWebServiceErrorMsg : public CustomMsgState
{
public:
    OnUploaderWebServiceErrorMsg(IString const& text, bool retrying, int code)
        : _text(text), _retrying(retrying), _code(code)
    {
    }
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        App(manager).OnUploaderWebServiceErrorInternal(_text, _retrying, _code);
    }

private:
    String _text;
    bool _retrying;
    int _code;
};

// The state must be a newly allocated object. It is wrapped in transfer holders on its way to the
// queue, and neither this function nor its callers use or delete it afterwards.
void Post(TargetManager& manager, CustomMsgState* state)
{
    manager.PostTargetCallback(
        NeverNullTransfer<TargetManagerMsg>(new CustomMsg(NeverNullTransfer<CustomMsgState>(state))));
}

} // namespace

// --- Worker threads.

void qorva::OnZelvanFileComplete(int code)
{
    // Queued before the code is stored: once AbandonPackage sees a code that is no longer
    // negative, the main thread's completion message has already been posted.
    Post(*this, new OnZelvanFileCompleteMsg(code));
    // For Ctrl-C, which may be waiting for the writer on the signal relay's thread.
    _packageCode.store(code);
    // Signalled after the store. AbandonPackage rereads the code after each wait, so waking it
    // earlier could let it read -1 and start another wait of up to a second.
    _packageEnded.Set();
}

void qorva::OnZelvanProgress(int64_t done, int64_t total)
{
    Post(*this, new OnZelvanProgressMsg(done, total));
}

void qorva::OnZelvanFileToProgress(int64_t done, int64_t total)
{
    // The first non-zero total becomes the reference for the reports that follow. The checks below
    // only print; the figures are posted whatever they find.
    if (g_debugBytesToCopy == 0) {
        g_debugBytesToCopy = total;
        g_debugBytesCopied = 0;
    }
    // The reference is not replaced, so with a first total of 1000, each later report of 1200
    // prints this line again.
    if (total != g_debugBytesToCopy)
        FixedString("BytesToCopy changed from {0,n64} to {1,n64}\n                \n",
                    FormatArgs(g_debugBytesToCopy, total))
            .StandardOut();
    if (done < g_debugBytesCopied)
        StaticString("BytesCopied is less than previous\n                  \n").StandardOut();
    // Stored even when it is lower: after 500, a report of 300 is noted once, and a following 400
    // passes.
    g_debugBytesCopied = done;
    Post(*this, new OnZelvanFileToProgressMsg(done, total));
}

void qorva::OnUploaderWebServiceConnected()
{
    Post(*this, new OnUploaderWebServiceConnectedMsg());
}

void qorva::OnUploaderWebServiceError(IString const& text, bool retrying, int code)
{
    Post(*this, new OnUploaderWebServiceErrorMsg(text, retrying, code));
}

void qorva::OnUploaderWebServiceUnreachable(IString const& address, IString const& cause, bool retrying)
{
    Post(*this, new OnUploaderWebServiceUnreachableMsg(address, cause, retrying));
}

void qorva::OnUploaderWebServiceFailed(IString const& address, IString const& cause, bool retrying)
{
    Post(*this, new OnUploaderWebServiceFailedMsg(address, cause, retrying));
}

void qorva::OnUploaderWebServiceProgress(int64_t sent, int64_t total)
{
    Post(*this, new OnUploaderWebServiceProgressMsg(sent, total));
}

void qorva::OnUploaderWebServiceManifestCompleted(int status)
{
    Post(*this, new OnUploaderWebServiceManifestCompletedMsg(status));
}

// --- Main thread.

void qorva::ReportUnreadableSource()
{
    // Reads the manifest, so the completion twins must call this before the manifest is deleted.
    if (_manifest.IsNull() || _manifest->_unreadableSource.empty())
        return;
    // A file's name may hold any byte its owner gave it: none reaches the terminal raw.
    String const text = ShellQuoting::Visible(String(_manifest->_unreadableSource));
    XTrace::Error("Not every collected file could be read: {0,s}.", FormatArgs(text));
    PrintReport(MsgUnreadableSource, FormatArgs(text));
    // Data the run collected is missing from what it handed on: a failed run, not an
    // incomplete one.
    _exitCode = ExitFailed;
}

void qorva::PrintFigure(int backspaces, double percent)
{
    // Only the value 8 selects the longer run; any other count gives seven backspaces.
    std::string text(backspaces == 8 ? EightBackspaces : SevenBackspaces);
    FixedString figure("{0,f,5,1}% ", FormatArgs(percent));
    text.append(figure.GetPtr(), static_cast<size_t>(figure.GetLength()));
    // A package of 10 GB reports every 16 KiB: the same figure over and over would spend the
    // console's output limit long before the result.
    if (text == _lastFigure)
        return;
    // Backspaces and figure are compared together as one text. At one decimal there are about a
    // thousand different figures, so for 10 GB in 16 KiB steps roughly 600 reports share each
    // printed one.
    _lastFigure = text;
    PrintText(text.c_str());
}

void qorva::OnZelvanProgressInternal(int64_t done, int64_t total)
{
    // A zero total would mean dividing by zero, so such a report prints nothing. For example, 512
    // of 2048 gives 25.0.
    if (total > 0)
        PrintFigure(7, 100.0 * static_cast<double>(done) / static_cast<double>(total));
}

void qorva::OnZelvanFileCompleteInternal(int code)
{
    // Only a written package sets ExitDone. A cancelled one is merely logged and leaves the exit
    // code as it was.
    if (code == ZelvanProgress::Written) {
        XTrace::Info("Zelvan package file completed.");
        PrintReport(MsgPackageCreated, FormatArgs(_packageFileName));
        _exitCode = ExitDone;
    } else if (code == ZelvanProgress::Cancelled) {
        XTrace::Info("The ZELVAN file was cancelled.");
    } else {
        XTrace::Info("Error creating ZELVAN package file.");
        // The error comes first, then its cause, then where the collected files were kept. The
        // last two steps read the manifest, which is deleted further down.
        PrintReport(MsgPackageError);
        ReportUnreadableSource();
        KeepCollectedFiles();
    }
    if (code != ZelvanProgress::Written)
        ReleasePackageName();
    {
        // AbandonPackage tests the writer and cancels it under this same lock from another thread.
        // Without the lock, the writer could be deleted between its test and its call.
        std::lock_guard<std::mutex> hold(_packageLock);
        _zelvanWriter.DeletePtr();
    }
    // The writer was given this manifest in BeginWriting, so the manifest goes after the writer.
    _manifest.DeletePtr();
    Exit();
}

void qorva::OnZelvanFileToProgressInternal(int64_t done, int64_t total)
{
    // The state goes from 0, nothing printed, to 1, preparing, to 2, uploading, so each heading
    // appears once. The blanks ending this heading are what the first figure's backspaces move
    // over, leaving the words intact.
    if (_uploadProgressState == 0) {
        _uploadProgressState = 1;
        PrintText("Preparing for upload...       ");
    }
    if (total > 0)
        PrintFigure(7, 100.0 * static_cast<double>(done) / static_cast<double>(total));
}

void qorva::OnUploaderWebServiceProgressInternal(int64_t sent, int64_t total)
{
    // The backspaces return over the last preparation figure before the new line starts. The
    // heading again ends in blanks for the first redraw to use up.
    if (_uploadProgressState == 1) {
        _uploadProgressState = 2;
        PrintText("\b\b\b\b\b\b\b\nUploading...          ");
    }
    if (total > 0) {
        // Scaled to 99, so 500 of 1000 shows 49.5 and all bytes sent shows 99.0. Sending
        // everything is not yet success: the outcome arrives separately with the manifest's
        // status.
        FixedString figure("{0,f,5,1}% ",
                           FormatArgs(99.0 * static_cast<double>(sent) / static_cast<double>(total)));
        // Printed directly, not through PrintFigure, which drops a repeated figure. Here the
        // spinner follows every report, so the figure must be redrawn each time to keep the
        // columns aligned.
        PrintText(EightBackspaces);
        figure.StandardOut();
    }
    g_progressIndex = (g_progressIndex + 1) % 2;
    g_progress[g_progressIndex].StandardOut();
}

void qorva::OnUploaderWebServiceConnectedInternal()
{
    XTrace::Info("OnUploaderWebServiceConnected()");
    PrintMessage(MsgConnected);
    // Set on every connected report, so a reconnection starts the time anew.
    _uploadStart.SetToUtcNow();
}

void qorva::OnUploaderWebServiceErrorInternal(IString const& text, bool retrying, int code)
{
    XTrace::Error("OnUploaderWebServiceError() {0,s} reconnecting:{1,s}",
                  FormatArgs(text, StaticString(retrying ? "true" : "false")));
    // A refused certificate was said with its fingerprint: its advice follows, and no loss.
    if (code == 1) {
        // The text is passed as an argument and not as the format itself, so braces in it are not
        // taken for placeholders.
        TerminalMessage(StaticString("{0,s}\n"), FormatArgs(text)).StandardOutPastLimit();
        return;
    }
    PrintReport(MsgConnectionLost);
    TerminalMessage(StaticString("{0,s}\n"), FormatArgs(text)).StandardOutPastLimit();
    if (retrying)
        PrintReport(MsgReconnecting);
}

void qorva::OnUploaderWebServiceUnreachableInternal(IString const& address, IString const& cause, bool retrying)
{
    // Reports only: neither the exit code nor the run's end is decided here, but in
    // OnUploaderWebServiceManifestCompletedInternal.
    XTrace::Error("OnUploaderWebServiceUnreachable() {0,s}: {1,s} retrying:{2,s}",
                  FormatArgs(address, cause, StaticString(retrying ? "true" : "false")));
    // Nothing was ever connected: the address and the cause, never a lost connection.
    PrintReport(retrying ? MsgUploadServiceUnreachable : MsgUploadServiceNeverReached, FormatArgs(address, cause));
}

void qorva::OnUploaderWebServiceFailedInternal(IString const& address, IString const& cause, bool retrying)
{
    // Like the unreachable case, this leaves the run going. The retrying flag chooses only which
    // of the two texts is shown.
    XTrace::Error("OnUploaderWebServiceFailed() {0,s}: {1,s} retrying:{2,s}",
                  FormatArgs(address, cause, StaticString(retrying ? "true" : "false")));
    // The service answered (or its connection was made): the cause, never a lost connection.
    PrintReport(retrying ? MsgUploadServiceFailedRetrying : MsgUploadServiceFailed, FormatArgs(address, cause));
}

void qorva::OnUploaderWebServiceManifestCompletedInternal(int status)
{
    XTrace::Info("OnUploaderWebServiceManifestCompleted() status={0,n}", FormatArgs(status));
    if (status == UploaderStatusSuccess) {
        PrintReport(MsgUploadCompleted);
        _exitCode = ExitDone;
    } else {
        // The unreadable source is named before the kept files are listed. Both steps need the
        // manifest, which this twin does not delete.
        ReportUnreadableSource();
        KeepCollectedFiles();
    }
    // Reached on success and failure alike, after the exit code and the kept files have been dealt
    // with.
    Exit();
}

} // namespace Qorva
