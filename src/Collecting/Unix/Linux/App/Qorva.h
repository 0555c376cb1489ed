// qorva: the collector's one application object - the program's target manager, its main-thread
// message loop, the run flags of the command line, the run flow and the console prompts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/App/ConsoleInput.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Zelvan/ZelvanProgress.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"
#include "WebServices/IOstivWebServiceConnectionCallback.h"
#include "WebServices/UploaderWebService.h"

namespace Qorva {

class ConfigFile;
class Credentials;
class Device;
class File;
class FixedString;
class IString;
class LocalDirectory;
class Machine;
class Ostiv_SessionSettings_ostivconfig;
class OstivMetaTag;
class OstivWebServiceConnection;
class PLogWriter;
class ShellRedirector;
class Zelvan;
class ZelvanManifest;

// The upload spinner's two characters (a backslash, then "/") and its position.
extern StaticString const g_progress[2];
extern int32_t g_progressIndex;
// The uploader's preparation totals, checked on the uploader's thread only.
extern int64_t g_debugBytesToCopy;
extern int64_t g_debugBytesCopied;

class qorva : public TargetManager,
              private IOstivWebServiceConnectionCallback,
              public ZelvanProgress,
              public UploaderWebServiceCallback
{
public:
    // Run flags (one 32-bit word of option bits).
    static constexpr uint32_t FlagTrace = 0x80000000u;
    static constexpr uint32_t FlagExtended = 0x40000000u;
    static constexpr uint32_t FlagAutomate = 0x20000000u;
    static constexpr uint32_t FlagIgnoreDuplicates = 0x08000000u;
    static constexpr uint32_t FlagYesToAll = 0x04000000u;
    static constexpr uint32_t FlagSmoke = 0x02000000u;
    static constexpr uint32_t FlagNoWebService = 0x01000000u;
    static constexpr uint32_t FlagLogWebService = 0x00800000u;
    static constexpr uint32_t FlagInstalledPackages = 0x00400000u;
    static constexpr uint32_t FlagNoRaw = 0x00200000u;
    static constexpr uint32_t FlagUncompressed = 0x00100000u;
    static constexpr uint32_t FlagConfigFromStdIn = 0x00080000u;
    static constexpr uint32_t FlagAnonymous = 0x00040000u;
    static constexpr uint32_t FlagArvelPre42 = 0x00020000u;
    // What the parser sets before it looks at any argument.
    static constexpr uint32_t DefaultFlags = FlagTrace | FlagInstalledPackages;

    // The application state; Ctrl-C acts by it.
    enum AppState : int32_t
    {
        AppIdle = 0,
        AppPolling = 1,
        AppFinished = 2,
    };

    // Exit statuses of the run.
    static constexpr int ExitDone = 0;
    static constexpr int ExitFailed = 1;
    // A session was started and wrote no final log, lost samples for want of descriptors or gave
    // up any of its hosts; an automated replay stopped on a host error, input ended at the menu,
    // or a special mode ended without handing its data over.
    static constexpr int ExitIncomplete = 2;
    // The status a target of any kind sets before it reports a fatal error.
    static constexpr int32_t TargetErrorStatus = 4;

    // Console answers are read from the descriptor (standard input in the program).
    explicit qorva(int consoleDescriptor = 0);
    ~qorva() override;

    // --- Command line.
    // True when every argument was accepted; false after --help/-h or a bad argument (the
    // usage text has been printed).
    bool ParseArgs(int argc, char** argv);
    void Usage();
    void InvalidCommandLineArg(IString const& argument);

    // --- Run flow.
    // The whole run after the command line; returns the exit status.
    int Run();
    // The connection to the collection web service; without an address for it the run goes on
    // without one, which the console says at once, naming the meta file. False when its address
    // holds a user name and password or cannot be used: said at once, and the run ends
    // incomplete.
    bool InitWebService();
    // InitWebService when the command line and the answers wanted the web service and the
    // configuration (read by now) does not refuse it; nothing (true) when a connection exists.
    bool StartWantedWebService();
    // The web service's address, given by `source`, holds credentials: said, the run incomplete.
    void RefuseWebServiceAddress(String const& source);
    // At the start, with a valid tag: when the web application's address cannot be used, what is
    // wrong with it is said and the run ends incomplete (false).
    bool AppAddressUsable();
    // Asks until the answer is exactly one of the current table's yes or no words; end of input
    // is taken as no.
    bool GetYesOrNo(IString const& prompt);
    void PressAnyKey();
    // One key without waiting for a line end; negative at end of input.
    int ReadKey();
    static double ConvertToGB(uint64_t blocks, uint64_t blockSize);

    // --- Message loop.
    // Waits for wake-ups and runs the queued manager messages until Exit.
    void MessageLoop();
    void Exit();
    NeverNull<TargetManager> GetThis() { return NeverNull<TargetManager>(this, __LINE__); }

    void SetRunFlag(uint32_t bits, bool on);
    bool IsRunFlagSet(uint32_t bits) const;

    // --- Signals. OnSignalInt (Ctrl-C), OnStopSignal (SIGTERM, SIGQUIT) and OnSignalHup run on
    // the signal relay's thread, never inside the handler itself.
    // While polling the first press ends the session. While the session's end waits for the
    // hosts, a further press ends the wait for what their tools still owe and gives the polls
    // under way StopSignalWaitSeconds more at most; the next ends that wait too.
    void OnSignalInt();
    // As Ctrl-C, except that the session's end it begins or finds waiting waits no longer than
    // StopSignalWaitSeconds for the hosts: a service manager's SIGKILL follows its stop within
    // a bound of its own.
    void OnStopSignal();
    void OnSignalHup();
    // How long the session's end waits for the hosts once a stop signal came, and how long after
    // it the log's build waits for the hosts' ssh children at most: the log is written well
    // within the 90 s a service manager gives a stop before its SIGKILL.
    static constexpr int StopSignalWaitSeconds = 20;
    static constexpr int StopSignalCloseWaitSeconds = 30;
    // Every target closed as at a normal end (ssh children and their remote shells included),
    // waiting a bounded time; for the exits that never reach the manager's destructor.
    void CloseTargetsBeforeExit();
    // On a worker of the program whose work failed (not a target's job: those are caught at
    // the job's boundary): during a session, the session ends as after Ctrl-C so that the log
    // holds what was collected, and true; the run then ends with status 1. False outside a
    // session and on the log writer's own thread: nothing can be written.
    bool FinishAfterMachineryFailure();
    bool MachineryFailed() const { return _machineryFailed.load(); }

    // --- Interactive discovery.
    void RunInteractive();
    void AddLocalTarget();
    // Asks for an ssh command line and starts its target; true when a target was started.
    bool AddRemoteMachine();
    // The first executable "ssh" along PATH; message 98 or 99 when there is none.
    bool GetSshPath(String& path);
    void DumpListOfNewDevices();
    void ProcessNewDevice(Device& device);
    // ".zelvan" when the meta tag is valid and holds the output files' public key, else ".qorva".
    StaticString const& OutputExtension() const;

    // --- The menu and its settings commands.
    void PrintOptions();
    void ShowListOfDevices();
    void ChangeOutputFilePath();
    void ChangeSessionDuration();
    void ChangeMachineName();
    void RemoveADevice();
    // True when the output file can be created there; never removes or truncates a file that
    // was there before.
    bool TouchFilename(IString const& path);

    // --- Saving and replaying the configuration.
    void SaveConfiguration();
    void RunFromConfig(ConfigFile& configuration);
    // A configuration that is there but cannot be replayed: an Error line and the console's
    // message.
    void ReportInvalidConfiguration();
    void NextConfigTarget();
    void ApplySettingDurations(Ostiv_SessionSettings_ostivconfig const& session);
    void ApplyMiscSettingRunFlags(Ostiv_SessionSettings_ostivconfig const& session);

    // --- The collection session.
    // Checks the temporary space, starts the log writer and the web-service session and polls.
    void RunSession();
    // Ends the session once: polling stopped, the web-service session closed, then the final
    // log built (or, without entries, thrown away). On the main thread only.
    void FinishUp();
    // Ends a session whose time has passed by a whole poll period while no poll result came
    // (every host lost); the message loop runs it while polling. While the session's end waits
    // for the hosts' polls, it ends the wait once its bound has passed.
    void CheckSessionTime();
    // How long the message loop may wait before it looks at the session again: while the end
    // waits, no longer than its next step (a poll due, a bound reached).
    unsigned SessionWaitMs() const;

    // --- The session's end (SessionEnd.cpp, main thread). Why the session ends.
    enum SessionEndCause : int32_t
    {
        EndTimeUp = 0,
        EndInterrupted = 1,
        EndHostFailed = 2,
    };
    // Ends the session once every host's poll under way as it begins has come back or its host
    // was given up (bounded by the wait a target's close allows a running fetch), then FinishUp.
    // No new poll begins meanwhile. A later call (a host given up) only looks again.
    void EndSessionAfterPolls(SessionEndCause cause);
    // Looks whether the waiting end can go on: FinishUp once no host is awaited or the wait's
    // bound has passed; nothing unless the end waits.
    void ContinueSessionEnd();
    // A press or a stop signal while the end waits (main thread). A stop signal bounds the wait
    // to StopSignalWaitSeconds after it. A press ends the wait for first figures now and bounds
    // the one for polls under way as a stop signal does, or, when no poll is under way or a press
    // bounded them already, ends the wait now. Each says so. Once the end no longer waits, the
    // finishing notice.
    void ShortenSessionEnd(bool stopSignal);
    // Pool worker: while polling, each ended fetch is told to the main thread, after what its job
    // posted; there a fetch that ended without results lets a waiting end go on, and a host's
    // first figures are judged only once its poll's job end is seen.
    void OnFetchJobEnded(Target& target) override;
    void OnFetchEndedOnMainThread(Target& target);

    // A host of the session: its polls' fate and the last error it reported, for the session's
    // end.
    struct SessionHost
    {
        Target* target;
        Machine* machine;
        // Its disks as the session registered them with the log. The session's main thread reads
        // these, never the target's list: a poll under way holds that list's lock for as long as
        // the host's commands take, a hung one for its whole bound.
        std::vector<Device*> devices;
        // A poll of it came back; `resultsTaken` is the target's number of the fetch whose results
        // were taken last.
        bool pollCameBack = false;
        int32_t resultsTaken = 0;
        String error;
        // The end waits for its poll under way when the end began (or one the end began for its
        // first figures).
        bool awaited = false;
        // Its results are in and the end waits only for its poll's job to end, to learn what its
        // tools owe: no poll of it is under way.
        bool awaitedForJobEnd = false;
        // Results of a poll were taken whose job's end the main thread has not seen yet: what the
        // job posted after them (the host's error among it) may still be queued.
        bool jobEndUnseen = false;
        // It was given up (failed for good) before the session's end.
        bool givenUp = false;
        // The end waits for the first figures its tools owe, due at `figuresDue`, until
        // `figuresDeadline`; `figuresAsked` is when the end last polled it for them (the wait's
        // start before it did), and `figuresSpacing` the seconds to the next such poll before
        // they are due.
        bool figuresAwaited = false;
        bool figuresWaitOver = false;
        // A poll of it was named as not in the log, its host given up during it.
        bool pollLossSaid = false;
        DateTime figuresDue;
        DateTime figuresDeadline;
        DateTime figuresAsked;
        int64_t figuresSpacing = 0;
    };

    // --- Special modes (main thread). The run's status is 2 unless the mode's data was handed
    // over (or the user cancelled at the address or user name).
    void RunInteractiveBrenvale();
    // Address, user name and (echo off) password; leaves the rest alone once one is empty. False
    // when input ended before an address or user name was read, or when the address holds a user
    // name and password (said on the console).
    bool GetAddressUsernamePassword(String& address, Credentials& credentials);
    void ConnectToArvel();
    void ConnectToStrelvo();
    void UploadTarvoFolder();
    void UploadKelmFolder();
    void UploadOstrandFile();
    void UploadHelvaneFolder();
    void UploadNetbackupFolder();
    void UploadOracleFolder();
    void UploadZelvanFile();
    void OnBrenvaleAuthComplete();
    void OnBrenvaleCommError();

    // --- Hand-off of the collected files (main thread).
    void BeginUploadingTargetDataToWebApi();
    // False when no package is being written.
    bool BeginCreatingZelvanPackageFile(IString const& fileName);
    // True when a file of the manifest has a name that is not UTF-8: it is named in an Error
    // (log and console), the manifest dropped and the exit code set to failed.
    bool RefuseNonUtf8Names();
    // Chooses a free package name and reserves it by creating it empty (exclusively, no link
    // followed); false when none could be reserved.
    bool GetUniqueZelvanFilename(FixedString& fileName);
    void AddPlatformInfo();

    // Package writer and uploader callbacks (their worker threads): each only posts its twin.
    void OnZelvanFileComplete(int code) override;
    void OnZelvanProgress(int64_t done, int64_t total) override;
    void OnUploaderWebServiceConnected() override;
    void OnUploaderWebServiceError(IString const& text, bool retrying, int code) override;
    void OnUploaderWebServiceUnreachable(IString const& address, IString const& cause, bool retrying) override;
    void OnUploaderWebServiceFailed(IString const& address, IString const& cause, bool retrying) override;
    void OnUploaderWebServiceRedirectRefused(IString const& shownTarget, RedirectRefusal refusal) override;
    void OnUploaderWebServiceRedirected(IString const& shownFrom, IString const& shownTarget) override;
    void OnUploaderWebServiceProgress(int64_t sent, int64_t total) override;
    void OnUploaderWebServiceManifestCompleted(int status) override;
    void OnZelvanFileToProgress(int64_t done, int64_t total) override;
    // Their twins on the main thread, in the order posted.
    virtual void OnZelvanFileCompleteInternal(int code);
    virtual void OnZelvanProgressInternal(int64_t done, int64_t total);
    virtual void OnUploaderWebServiceConnectedInternal();
    virtual void OnUploaderWebServiceErrorInternal(IString const& text, bool retrying, int code);
    virtual void OnUploaderWebServiceUnreachableInternal(IString const& address, IString const& cause, bool retrying);
    virtual void OnUploaderWebServiceFailedInternal(IString const& address, IString const& cause, bool retrying);
    virtual void OnUploaderWebServiceProgressInternal(int64_t sent, int64_t total);
    virtual void OnUploaderWebServiceManifestCompletedInternal(int status);
    virtual void OnZelvanFileToProgressInternal(int64_t done, int64_t total);

    // Ctrl-C while a package is written (signal relay's thread): the writer is cancelled and
    // waited for, and nothing is left under the package's name.
    void AbandonPackage();

    // --- Manager callbacks (main thread).
    void OnNewDevice(NeverNull<NewDevice> const& message) override;
    void OnDevicePollResultReceived(NeverNull<PollResults> const& message) override;
    void OnCommunicationError(NeverNull<CommunicationError> const& message) override;
    void OnTargetNotice(NeverNull<TargetNotice> const& message) override;
    void OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message) override;
    void OnProgressUpdate(NeverNull<ProgressUpdate> const& message) override;
    void OnPLogWriterError() override;
    void OnCompressionComplete() override;
    void OnCancelComplete() override;
    void OnRequestSudo(NeverNull<Target> const& target) override;
    void OnCustomMessage(NeverNull<CustomMsgState> const& state) override;
    // Any thread.
    void OnWakeUpMessagePump() override;

    // --- Web-service connection callbacks (its worker thread).
    void OnOWSConnectionError(int invalidCertificate) override;
    void OnOWSUnreachable(IString const& shownAddress, IString const& cause) override;
    void OnOWSFailed(IString const& shownAddress, IString const& cause, bool dataPosted) override;
    void OnOWSRetrying(IString const& shownAddress, IString const& cause) override;
    // Main thread: the web service was given up; said at once, with where the session's data go.
    void OnWebServiceGivenUpInternal(IString const& shownAddress, IString const& cause);
    void OnOWSClosed() override;
    void OnOWSEndFailed(IString const& shownAddress, IString const& cause) override;
    void OnOWSRedirectRefused(IString const& shownTarget, RedirectRefusal refusal) override;
    void OnOWSRedirected(IString const& shownFrom, IString const& shownTarget, IString const& how) override;

    ConsoleInput& Input() { return _input; }
    PLogWriter* LogWriter() const { return _plogWriter.ptr(); }

    // Members, in the design's order. Flags read by several threads are atomic.
    Target* _currentTarget;
    AutoResetEvent _wakeEvent;
    std::atomic<bool> _exitRequested;
    int32_t _exitCode;
    String _outputName;
    bool _outputNameIsDefault;
    int32_t _sessionMinutes;
    // The hours the user (or the replayed file) chose, which a smoke run's 10 minutes do not
    // change: they are what the configuration saves.
    int32_t _sessionHours;
    std::atomic<int32_t> _state;
    DateTime _sessionStart;
    SimpleList<Device const*> _newDevices;
    uint32_t _runFlags;
    bool _replaying;
    List<Ostiv_Target_ostivconfig> _configuredTargets;
    int32_t _currentConfiguredTarget;
    int32_t _nextConfiguredTarget;
    bool _includeInstalledApps;
    String _webServiceAddress;
    // --webservice= was given, empty or not (an address set otherwise counts as given too).
    bool _webServiceAddressGiven = false;
    std::atomic<bool> _webServiceLost;
    // Set by the connection's worker before it gives up, when it never reached the service:
    // the session's end says so, with the cause, and not that the connection was lost.
    std::mutex _webServiceUnreachableLock;
    std::string _webServiceUnreachableAddress;
    std::string _webServiceUnreachableCause;
    // The service answered (its cause is in _webServiceUnreachableCause), and whether it had
    // taken any of the session's data.
    bool _webServiceAnswered = false;
    bool _webServiceTookData = false;
    // The session's end was refused or not answered, with where and why (under the same lock):
    // the end says so, never that the run was posted.
    bool _webServiceEndFailed = false;
    std::string _webServiceEndAddress;
    std::string _webServiceEndCause;
    // Set before the connection is asked to close: a give-up from then on is the last push's,
    // said by the session's end alone (read by the connection's worker too).
    std::atomic<bool> _webServiceClosed;
    // The command line and the answers to the prompts leave the web service wanted.
    bool _webServiceWanted = false;
    CanBeNullOwner<OstivWebServiceConnection> _webServiceConnection;
    String _metaFile;
    std::atomic<bool> _userClosed;
    // Ctrl-C asked for the session's end, or the end began.
    std::atomic<bool> _finishRequested;
    // The presses during the end that were handed to it (two at most: the first bounds the wait,
    // the second ends it); later presses only tell the user to wait.
    std::atomic<int32_t> _endWaitPresses{0};
    // When the first stop signal of the session came (steady clock, ms); 0 before one came.
    std::atomic<int64_t> _stopSignalMs{0};
    // A worker of the program failed; the web-service connection's own worker among them.
    std::atomic<bool> _machineryFailed;
    std::atomic<bool> _webServiceWorkerFailed;
    // When the last "being written" notice was shown (steady clock, ms), so presses in a burst
    // show it once; the relay and the main thread show it.
    std::atomic<int64_t> _finishingNoticeMs;
    int32_t _specialMode;
    int32_t _assetType;
    String _modeArgument;
    // The special-mode option as given, without its value ("--tarvo=").
    String _modeOption;
    // The session's log writer, from RunSession to the end of the run.
    CanBeNullOwner<PLogWriter> _plogWriter;
    // The name the final log was asked for under.
    String _finalFileName;
    // The writer was asked to build or to cancel; later writer errors change nothing.
    bool _finalRequested;
    // The session was told that its temporary folder refused its entries and how it goes on.
    bool _temporaryFolderDetourSaid = false;
    // The session's poll results, and those during which the program ran short of descriptors
    // (its open-file limit lowered under it): their samples were lost. The shortages counted
    // when the last result came.
    int32_t _pollCount = 0;
    int32_t _pollsShortOfFiles = 0;
    int32_t _shortagesSeen = 0;
    // The lowest open-file limit in force when a poll lost figures; -1 before any did.
    int64_t _limitThatCostSamples = -1;
    // The highest such limit: one no higher than it is not enough. -1 before any poll lost figures.
    int64_t _highestLimitThatCostSamples = -1;
    // Whether the latest poll result lost figures for want of descriptors: the next that does
    // after one that did not begins a new episode, said again.
    bool _lastPollShortOfFiles = false;
    // The hosts registered with the session's writer, in manager order.
    std::vector<SessionHost> _sessionHosts;
    // From the moment the session's end waits for the polls under way until FinishUp; read by
    // pool workers.
    std::atomic<bool> _endAwaitsPolls{false};
    SessionEndCause _endCause = EndTimeUp;
    // When the wait began (steady clock, ms).
    int64_t _endWaitStartMs = 0;
    // When the wait ends whatever it still awaits (steady clock, ms): set by a stop signal or a
    // further Ctrl-C; 0 while only its own bounds hold.
    int64_t _endCutMs = 0;
    // A press ended the wait for first figures; one bounded the wait for the polls under way.
    bool _figuresWaitEnded = false;
    bool _pollsWaitBoundByPress = false;
    // The hosts without records were named on the console (once per session).
    bool _hostsWithoutRecordsReported = false;
    // What the session kept, from which its exit status is decided: the final log was made, and
    // the names of the hosts it gave up before its end, in the order they were given up.
    bool _logMade = false;
    std::vector<std::string> _hostsGivenUp;
    // The session's clock (UTC); tests move it.
    std::function<DateTime()> _utcClock;
    // The steady clock (milliseconds) that spaces the "please wait" notices; tests move it.
    std::function<int64_t()> _steadyClockMs;
    // How long the message loop waits for a message while polling before it checks the session
    // time.
    unsigned _sessionCheckMs;
    String _packageFileName;
    CanBeNullOwner<Zelvan> _zelvanWriter;
    CanBeNullOwner<ZelvanManifest> _manifest;
    CanBeNullOwner<UploaderWebService> _uploader;
    DateTime _uploadStart;
    int32_t _uploadProgressState;
    // The platform description's file, which the manifest's HostInfo entry reads.
    Shared<File> _platformInfo;
    // The last per-cent figure printed, so a repeated report prints nothing.
    std::string _lastFigure;
    // The package in writing, for Ctrl-C: the reserved name and the writer are reached under
    // the lock, and the writer's completion code (-1 until then) is posted with the event. Once
    // Ctrl-C abandoned the package, no name is reserved and no writer starts.
    std::mutex _packageLock;
    bool _packageAbandoned = false;
    std::atomic<bool> _packageStarted;
    std::atomic<int32_t> _packageCode;
    AutoResetEvent _packageEnded;

protected:
    // Starts the manager's poll clock; tests tick it by hand instead.
    virtual void BeginPolling();

private:
    // With the test flag "PollSeconds=N" (a whole number of the poll clock's period), every active
    // target is polled every N seconds; without it the targets keep their own interval.
    void ApplyTestPollInterval();
    // The entries of the failed hand-off that read a temporary file of this run are kept: the
    // file stays on disk and the user is told where.
    void KeepCollectedFiles();
    // After a failed hand-off: when a collected file could not be read, names it and its cause
    // on the console and ends the run with ExitFailed.
    void ReportUnreadableSource();
    // Deletes the package's name when it holds only the empty file that reserved it.
    void ReleasePackageName();
    // A folder mode's first checks; false (logged, printed) when the folder cannot be listed.
    bool OpenModeFolder(IString const& folder, LocalDirectory& directory);
    // The Helvane and NetBackup folders: every non-empty file of the folder itself.
    void UploadPlainFolder(int assetType, int targetType);
    // Hands a target of a special mode to the manager and starts it without credentials.
    void StartModeTarget(Target* target);
    // Starts the uploader on the held manifest (log, project name, uploader).
    void StartUploader();
    // Prints a per-cent figure behind the backspaces unless it is the one printed last.
    void PrintFigure(int backspaces, double percent);

    // The answer words of the current message table.
    bool IsAnswer(std::string const& line, int index) const;
    // The menu's reaction to one key; true when the menu is left.
    bool DoMenuKey(int key);
    // After a target's discovery while replaying: its saved filters and names.
    void ApplyConfiguredTarget(Target& target);
    // The end of a replay: the output path checked, the disks listed, then the session (automated)
    // or the menu.
    void EndReplay();
    // A configured remote target: false when it could not be started (no ssh).
    bool StartConfiguredRemoteTarget(Ostiv_Target_ostivconfig const& configured);
    // An ssh host's console, and whether anybody could answer its login.
    void PrepareSshTarget(ShellRedirector& target);
    // A target that failed before polling: gone with its pending disks, then the menu or the
    // replay's decision.
    void DropFailedTarget(Target& target);
    // A replayed host failed: automated the run ends, else the user skips it or quits; after the
    // last one the replay is over and the menu shown.
    void ReplayedTargetFailed(IString const& name);

    // The session's steps.
    // Asks for another folder until the temporary files fit; false at the end of input, or when
    // no temporary file can be made for want of descriptors (the open-file limit is named).
    bool FindTemporarySpace(double neededMB);
    // Every machine, interface and disk to the writer and the connection.
    void RegisterSessionObjects();
    // One poll's entries of each kind; true when any was queued for the connection.
    // `shown` false: the machine's lines of the console table are left out.
    bool WriteMachineEntries(PollResults& results, bool shown);
    bool WriteInterfaceEntries(PollResults& results);
    bool WriteDiskEntries(PollResults& results);
    void ExpireSession();
    // The hosts whose poll the end still waits for.
    std::vector<SessionHost const*> HostsAwaitingPolls() const;
    // A host whose polls came back without a sample yet of its machine, a disk or an interface,
    // while its tools owe their first figures, is polled again until they came or their period
    // and a margin passed: a tick of the poll clock after the wait began, then at twice the
    // spacing each time (a tool may give its figures sooner than its period says), at the time
    // they are due, and at each tick after it. The console says what the end waits for, and when
    // it ends without it.
    void AwaitFirstFigures();
    bool FiguresAwaited() const;
    // When the end polls the host for its first figures next.
    DateTime NextFiguresPoll(SessionHost const& host) const;
    // The machine, a disk or an interface of the host has no sample yet.
    bool LacksSamples(SessionHost const& host) const;
    // The disks, interfaces and machine samples of hosts in the log that the log holds none of.
    void ReportObjectsWithoutRecords(SessionHost const& host);
    // The host was given up during a poll: one line says that poll is not in the log, once, for a
    // host the log holds (one it does not hold is named by the end with its error).
    void SayPollLostWithHost(SessionHost& host);
    // The session's host entry of the target; null for a target the session did not register.
    SessionHost* SessionHostOf(Target const& target);
    // Every host that has no record in the log, named on the console with its reason (once).
    void ReportHostsWithoutRecords();
    // Polling stops and nothing later is taken from a poll.
    void EndPolling();
    // "The data file is being written, please wait." (or, while the hosts' ssh connections are
    // still being closed before it, that they are) at most once a second however fast the presses
    // come; any thread.
    void ShowFinishingNotice(char const* traceLine);
    // Whether the end waits for a poll under way or for first figures.
    bool EndAwaitsHosts() const;
    // The names of the hosts whose polls the end waits for, ", " between them.
    std::string AwaitedHostNames() const;
    // The run-session id to the writer, the session closed and the connection deleted.
    void CloseWebService();
    void RequestFinalLog();
    // A log that was not made: its true cause, and where the session's data were kept.
    void ReportLogNotMade();
    void ReportKeptData();
    // The web service's close at the log's end: the run posted, or an end that failed.
    void ReportWebServiceEnd(OstivMetaTag const& tag);
    // Once: the temporary folder refused the session's entries, and where they go since.
    void ReportTemporaryFolderDetour();
    // Each folder of the session that is gone (the log's, the working, the temporary folder), by
    // its whole path; true when the log's folder is among them.
    bool ReportGoneFolders(bool logMade);
    // A poll that lost samples for want of descriptors is said at once, at the first of each
    // episode (polls losing samples one after another); the end of the session says how many
    // there were, the lowest limit that cost them and whether the limit in force now is enough,
    // and ends the run incomplete.
    void NotePollShortOfFiles(PollResults const& results);
    void ReportPollsShortOfFiles();
    // The session's hidden files the writer could not remove, each by its path, for the user to
    // remove.
    void ReportHiddenFilesLeft();
    // False, said on the console naming the meta file, when the meta tag holds no address of the
    // upload service.
    bool HasUploaderAddress();
    void CloseWriterAndExit();
    // The host is given up: kept for the exit status and the end's last line (once a host).
    void NoteHostGivenUp(SessionHost& host);
    // The session's last step on every path past its start: the hosts given up are named in its
    // last line, and the run's status is decided from what the session kept.
    void EndSessionRun();
    // Done only when the final log was made with every sample of every poll taken and no host was
    // given up; else incomplete.
    int SessionExitStatus() const;

    ConsoleInput _input;
};

} // namespace Qorva
