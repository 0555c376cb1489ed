// ShellRedirector: the Unix host target of a remote host, reached by running the user's own ssh
// command line on a pseudo-terminal the collector holds. The first login is relayed between the
// console and ssh (or scripted from a saved user and password); its prompt and answer pairs are
// kept so that a lost connection can be logged in again without the user.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Core/Containers/List.h"
#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/Targets/Unix/LoginPrompt.h"
#include "TargetFramework/Targets/Unix/ShellProbe.h"
#include "TargetFramework/Targets/Unix/TerminalDrawing.h"
#include "TargetFramework/Targets/Unix/TypedEcho.h"
#include "TargetFramework/Targets/Unix/ShellStart.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

class CommunicationError;
class RemoteShell;
class Terminal;

class ShellRedirector : public UnixTarget, public IRemoteShellOwner
{
public:
    // At most this many arguments after the program path reach ssh.
    static constexpr int MaxArguments = 30;

    // One prompt ssh printed and the answer written to it (line end included).
    struct ExpectResponse
    {
        String _prompt;
        Secret _answer;
        // Typed while the terminal did not echo: a password, which goes out only to a prompt
        // met with echo off again.
        bool _withoutEcho = false;
        // A preset user name: typed only at a line of a login prompt's form.
        bool _atLoginPrompt = false;
    };

    // The waits of the login and the reconnection; tests shorten them.
    struct Waits
    {
        int selectSeconds = 10;
        int reconnectTurns = 101;
        int answerPauseSeconds = 1;
        int reconnectRefusalSeconds = 60;
        int commandTimeoutSeconds = 0; // 0: the remote shell's default
        // During a scripted login, how long the terminal stays quiet before what ssh printed
        // is taken as whole up to where it waits (a banner comes in pieces of a read's size);
        // after an interactive one, before the motd and the first prompt are taken as shown.
        int promptQuietMilliseconds = 200;
        // At the close, how long ssh may take to end by itself after the shell's exit.
        int childExitMilliseconds = 2000;
        // In an unattended run, how long the first login may take from the start of ssh until
        // its shell answers the first framed command; nobody could answer a prompt, a menu or
        // a shell that reads and drops what it is sent.
        int unattendedLoginSeconds = 60;
    };

    ShellRedirector(NeverNull<TargetManager> const& manager, IString const& sshPath, IString const& commandLine);
    ~ShellRedirector() override;

    // A scripted login with the saved user and password, replayed on every reconnection.
    void PresetUsernameAndPassword(IString const& user, IString const& password);
    // Nobody watches the run (-a, or no terminal to type at): the first login is given up when
    // it answers nothing within waits.unattendedLoginSeconds.
    void SetUnattended(bool unattended) { _unattended = unattended; }
    // The name the saved configuration gives the host: messages of a login that failed before
    // the host said its name use it, with the address of the command line beside it.
    void SetConfiguredName(IString const& name);

    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;
    void OnClose() override;
    // A first login that has not reached the session's shell is ended at once by a hang-up (the
    // one its close would give it): its waits on the host (a start file that runs long, a login
    // that prints nothing) hold the connection the close needs.
    void OnCloseRequested() override;
    // Before the host said its name, the configured one.
    std::string ClosingNoticeName() const override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    bool CheckConnectionStatus() override;
    bool Reconnect() override;
    bool TestConnection() override;
    bool Initialize() override;
    virtual Secret const& getPassword() const { return _sshPassword; }

    // IRemoteShellOwner.
    void SetToError(int code) override;
    IString const& GetDisplayName() const override { return _hostName; }
    // A closing target's shell is expected to end, but not while the close's clean-up still
    // works over it: a failure then is the shell's loss, which the clean-up must hear of.
    bool IsShuttingDown() const override { return IsClosing() && !_cleaningUp.load(); }
    bool IsDiscoveryComplete() const override { return UnixTarget::IsDiscoveryComplete(); }
    bool IsShellOutOfStep() const override { return _shellOutOfStep.load(); }
    void SetShellOutOfStep(bool outOfStep) override { _shellOutOfStep = outOfStep; }
    // Once the session's POSIX shell set its trap and ran RemoteShell::OutcomeSetup; false on a
    // fresh ssh child until its preparation got there.
    bool CarriesOutcome() const override { return _carriesOutcome.load(); }
    void SetToError(int code, std::string const& cause) override;
    void SetLateCommand(std::string const& endMarker, std::string const& command) override;
    std::string LateEndMarker() const override;
    // The pending error names the command and its host, fatal: during the session the run ends
    // with it, as with any host that failed.
    void CommandNeverEnded() override;
    bool IsShellStuck() const override { return _shellStuck.load(); }
    // A shell of another user (su) now reads the lines: it is replaced by a session's shell as the
    // login shell was (ShellStart::SwitchLine), which is prepared as after the login (its trap,
    // error file and settings) before any command is framed. False when the new shell did not
    // start or answer.
    bool PrepareReplacedShell() override;

    // Returns once no ssh child of any remote target runs, or when the wait (60 seconds by
    // default) passed without one ending. A wait that lasts names the hosts whose child still
    // runs (StillClosingNotice).
    static void WaitForAllChildProcsToClose();
    static int OutstandingProcs();
    static void SetChildCloseWaitSeconds(int seconds);
    // That wait returns at `deadline` at the latest, however recently a child ended, the one
    // under way included (a stop signal's end: its sender's kill follows within a bound of its
    // own); an earlier deadline set before stays. Any thread. ClearChildCloseDeadline: none.
    static void EndChildCloseWaitBy(std::chrono::steady_clock::time_point deadline);
    static void ClearChildCloseDeadline();

    // The program's full path: as given when it names a directory, else the first executable
    // match along PATH, else the name itself. The child's program is resolved before fork, where
    // searching would not be safe; the application finds "ssh" with it.
    static std::string FindOnPath(char const* name);

    // The descriptor the interactive login reads the user's typing from (default 0) and the one
    // it relays ssh's output to (default 1).
    void SetConsole(int inputDescriptor, int outputDescriptor);

    // The child's arguments after the program path, as split from the command line.
    std::vector<std::string> Arguments() const;
    IString const& GetDisplayCommandLine() const { return _displayCommandLine; }
    List<ExpectResponse> const& Prompts() const { return _prompts; }
    pid_t ChildPid() const { return _childPid; }
    int MasterFd() const { return _masterFd; }
    bool HasPendingError() const { return _pendingError != nullptr; }
    bool IsConnectionLost() const { return _connectionLost; }

    // The last line of `text` that is not empty, without its line feed.
    static void GetLastFullLine(String& out, IString const& text);

    Waits waits;

protected:
    void ParseArgs();
    bool ForkAndExec();
    bool InteractiveInitialize();
    // The whole preparation of the first login, the host name last.
    bool GetHostnameAfterAuth();

private:
    // The session's shell in place of the login shell (SwitchShell), the user's definitions it
    // took from the environment gone, then its first framed command: the terminal raw, the
    // system's name, the login shell's path. A failure names the login shell.
    bool StartShell();
    // The session's trap with the commands' outcome, and the environment settings (line
    // editing, messages, MAILCHECK, LANG) with the user.
    bool PrepareShell();
    // Traces once, with the host's words, that the set-up could not make the file for the
    // commands' standard error (said again only after a login that made it).
    void NoteErrorFile(std::vector<std::string> const& setupLines);
    // ErrorFileSweep over the prepared shell: the files of this user's logins that are gone.
    void SweepErrorFilesOfGoneLogins();
    // Replaces the login shell with the session's and waits for the word that the new shell is
    // about to run (within what is left of the login's bound while that holds).
    bool SwitchShell();
    // Types ShellStart::FirstLine with `clean` (the definitions gone, ENV as the login had it)
    // into the shell the switch started and waits for its own answer: false when it did not
    // come within the commands' time-out (or the session ended).
    bool AwaitSessionShell(std::string const& clean);
    enum class SwitchAnswer
    {
        Ready,
        Refused,
        None,
    };
    // Types ShellStart::SwitchLine and waits for its answer (AwaitSwitch); the idle logout the
    // ready line names is noted.
    // A refusal's login shell goes to `refusingShell` where given.
    SwitchAnswer TypeSwitchLine(std::string const& token, int seconds, std::string* refusingShell = nullptr);
    // What the typed switch line came to: the new shell's word, the login shell's word that it
    // could not start one (or its complaint, and its prompt `prompt` again, where it dropped the
    // line), or nothing within `seconds` (or the session ended: _connectionLost).
    // The ready line's rest goes to `restOfLine`.
    SwitchAnswer AwaitSwitch(std::string const& token, std::string const& prompt, int seconds, std::string& restOfLine);
    // Said once a session that the host's idle logout (TMOUT) would end: its shell has none.
    void NoteIdleLogout(int seconds);
    // `hostname`, whose clean answer alone names the machine; a failed or empty one leaves the
    // address as the name, said on the console and in the trace. False when it did not answer.
    bool TakeHostName();
    // "The login shell '...' of HOST does not answer the program's commands." on the console and
    // in the trace, then FailPreparation. `hostWords`: what the host printed last (HostLastWords),
    // said after it where the shell's failure is what the host printed to.
    bool FailLoginShell(std::string const& hostWords = std::string());
    // "The session's shell '/usr/bin/bash' of HOST, started in place of its login shell, does not
    // answer the program's commands within N seconds." on the console and in the trace, then
    // FailPreparation: the shell the switch started (_sessionShell) did not answer its first lines.
    bool FailSessionShell();
    std::string UnansweringShellText(std::string const& hostWords) const;
    // The login shell printed RefusedText: it could not run the switch line's exec. Said with the
    // shell's own words and, where they tell it, the cause: a restricted shell, exec disabled.
    // `shellPath`: the login shell the refusal named (SHELL), empty when unknown.
    bool FailRefusedSwitch(std::string const& shellPath);
    // Keeps the tail of what the host printed during a login (_hostTail).
    void NoteHostText(std::string_view piece);
    // HostLastLine of the login's output, escaped and in single quotes; empty when the host
    // printed no line of its own. ssh's own lines (a host key added to the known hosts, its
    // errors) are no line of the host's.
    std::string HostLastWords() const;
    // What the host printed during the login (_hostTail) without ssh's own lines.
    std::string HostText() const;
    // The login shell ended before the session's shell started: said with its cause.
    bool FailEndedLoginShell();
    // "The login shell of HOST ended with status N before it answered the program; the last it
    // printed: '...'." once ssh ended passing the shell's status on (1 to 254, or 0);
    // empty when ssh ended with its own failure (255, a signal) or did not end within
    // childExitMilliseconds.
    std::string EndedLoginShellText();
    // EndedLoginShellText, else "The session with HOST ended before its shell answered the
    // program: WHY."
    std::string EndedBeforeAnswerText(char const* why);
    // A line for the operator on the console.
    void SayOnConsole(std::string const& text);
    // The login typed by the user (or, unattended, by nobody) up to ssh's raw terminal: ssh's
    // output shown, the user's lines passed on and kept to be replayed.
    struct SshLogin;
    enum class SshLoginStep
    {
        Waiting,
        // ssh put its terminal raw: the session began.
        Began,
        // The unattended login's bound passed.
        Unanswered,
        // ssh's side of the terminal ended.
        SshEnded,
        // A wait, a read of the console or a write to ssh failed, or the close came.
        Failed,
    };
    SshLoginStep AwaitSessionBegan(SshLogin& login);
    // One read of ssh's output, shown; Began once the session began, else Waiting or SshEnded.
    SshLoginStep ReadSshOutput(SshLogin& login);
    // What the user typed: a whole line goes to ssh and is kept with the prompt it answers
    // (KeepAnswer); false when the console or the write failed.
    bool PassSshAnswer(SshLogin& login);
    // After a reconnection, the preparation of the first login again; a failure is the
    // reconnection's.
    bool RepeatPreparation();
    void WriteConsole(int message);
    // Traces the host's bytes the echo showed last and puts the shown text on the console.
    void ShowLoginText(LoginEcho const& echo, std::string const& shown);
    // Once ssh has gone raw: what the host prints is shown and an attended user's lines reach it
    // until its shell answers a probe (ShellProbe), the switch line, typed only where the shell's
    // prompt waits (or at a line the user marked as the prompt), never into a question; SwitchShell
    // then takes its answer (_probedSwitch). Unattended, the prompt is not shown, nobody answers
    // a question and the login's bound ends the wait. False when the host ended the session, went
    // silent or the bound passed first (reported).
    // A shell that drops the line at once (its complaint, then its prompt again) refused it.
    // `sessionStart`: what the host printed in the read that began the session, not shown yet.
    // A reconnection's login is shown to an attended user only once it waits at a question, a
    // line in doubt or nothing drawn for long (ShowReconnectionToUser): then it is answered and
    // marked as at the first login; unattended, its bound gives it up.
    bool AwaitShellAnswer(LoginEcho& echo, Terminal& console, bool askUser, std::string_view sessionStart);
    struct ShellWait;
    // What the host waits at, acted on: shown, said to the user, typed at where it is the prompt;
    // a value ends AwaitShellAnswer with it (the shell dropped the line, or did not answer it).
    std::optional<bool> ActOnHostsWait(ShellWait& wait);
    // One turn of AwaitShellAnswer: the host's output and the user's line, read as they come;
    // what failed (the cause of HostEndedShellWait), else null.
    char const* ShellWaitTurn(ShellWait& wait);
    // The host printed `shown` (to show; nothing when empty): a sign of life.
    void HostSpoke(ShellWait& wait, std::string const& shown);
    // Types the probe where the host waits at its prompt, unless it was typed there and is
    // awaited; false when the write failed.
    bool TypeProbeIfDue(ShellWait& wait, std::chrono::steady_clock::time_point now);
    // The host ended the session before the shell answered: said with `why`; gives false.
    bool HostEndedShellWait(ShellWait& wait, char const* why);
    // The reconnection's login needs the user: the console says which host lost its connection
    // and shows what the new login printed; false while another host's login holds the console.
    bool ShowReconnectionToUser(ShellWait& wait);
    // The user's mark led to the session's shell: the same line is the prompt at the next logins.
    void KeepPromptMark(std::string const& line);
    // What the user typed during AwaitShellAnswer, read from the console into `typed`: a whole
    // line goes to the host (the probe told of it) and `typed` is wiped; `readConsole` is cleared
    // where nobody can type any more.
    enum class UserLine
    {
        Unfinished,
        Written,
        Unwritten,
    };
    UserLine PassUserLine(ShellProbe& probe, std::string& typed, bool& readConsole);
    // After a replayed login (a saved password's, a reconnection's): what the host prints before
    // its shell answers (AwaitShellAnswer) is shown and, attended, answered through the terminal;
    // a reconnection's goes to the trace alone until it needs the user, and unattended it is
    // answered by nobody.
    bool AnswerAfterReplayedLogin();
    // The host as a login that failed before it said its name names it: the configured name with
    // the command line's address beside it, else the address.
    std::string LoginHostName() const;
    // The users and host names the login knows itself by: the ssh line's, the preset user's, the
    // configured name. A prompt that shows one of them is taken.
    LoginNames OwnNames() const;
    // The login's bound passed while the host waited at `probe`'s line: the login is given up
    // with what it showed (a reconnection's failure is the reconnection's to say).
    bool GiveUpUnansweredShell(ShellProbe& probe, LoginEcho& echo);
    // An attended login's console takes what the user types with echo where ssh echoes it.
    static void MirrorEcho(Terminal& master, Terminal& console);
    // The user's answer `typed` to the host's last line in `asked`, kept to be replayed at a
    // reconnection (never the host-key question's).
    void KeepAnswer(std::string const& asked, std::string const& typed, Terminal& master);
    // Attended: the host waits at a line that may be a question, or has shown nothing for long;
    // the user reads what the program waits for and how to mark the line as the prompt.
    void SayLoginDoubt(HostWait waiting);
    // The user typed `line` into the login: its echo is kept out of the trace and the quotes.
    void NoteUserLine(std::string_view line);
    // Reports a failed login with its cause on the console and in the trace; gives false.
    bool FailLoginWithCause(int32_t code, std::string const& text);
    // ssh puts its terminal raw as the session begins, whether or not the host prints anything.
    static bool SessionBegan(Terminal& master);
    // The bound of an unattended first login (unattendedLoginSeconds) has passed.
    bool LoginTimeUp() const;
    // The time-out of the first framed command: 0 (the usual one) unless the login is bounded.
    int FirstAnswerSeconds() const;
    // "The login of HOST answered nothing within N seconds: the host is given up." (or "was still
    // printing after N seconds" where the host never kept quiet long enough for its last line to
    // be judged) with what the host printed last, on the console and in the trace; the target
    // fails as a login that failed.
    bool FailUnansweredLogin();
    // Runs one framed command; its output lines into `lines` when given. False on failure.
    // `timeoutSeconds` 0: the command time-out of the waits.
    bool RunFramed(char const* command, std::vector<std::string>* lines, int timeoutSeconds = 0);
    // A failure of the shell preparation: 0x200007D1 with message 16, reported even when the
    // remote shell's own error already put the target into status 4 (its pending error is
    // dropped instead, so the application hears of the failure once).
    bool FailPreparation(char const* logLine);
    // Reports the login failure and gives false.
    bool FailLogin(int32_t code, int message);
    // Reports that the ssh child could not be started (`text` says at which step, `error` is
    // the step's errno) and gives false. Short of descriptors the open-file limit follows the
    // text, and the report is the one that ends the run: no other host could be started either.
    bool FailStart(IString const& text, int error);
    // Kills the child with its process group and reaps it; counts the child as ended.
    void EndChild(char const* killedLine, char const* closedFormat);
    // True once the child has ended (left unreaped), false when the wait ran out.
    bool WaitForChildExit(int milliseconds);
    // The ended child's exit status (left unreaped); -1 when it has not ended, or ended by a
    // signal.
    int EndedChildStatus() const;
    // The back-end's clean-up over the still open shell of a closing target.
    void RunBackEndCleanup();
    // At the close of a login whose command has not ended: Ctrl-C for that command, and the trace
    // says whether the shell answered it within waits.childExitMilliseconds. True once the
    // command's own end came back after the answer: the shell is in step again, and the close
    // goes on as usual.
    bool InterruptLateCommand();
    void CloseMaster();
    // The replayed login of Reconnect, over the fresh child.
    bool ReplayLogin();
    bool WriteAll(char const* data, size_t length);
    void PostPendingError();

    // The display names of the redirectors whose child runs.
    static std::vector<std::string> RunningHostNames();

    static Lock _procLock;
    static AutoResetEvent _waitProcs;
    static int _outstandingProcs;
    // The redirectors whose child runs (each counted in _outstandingProcs); under _procLock.
    static std::vector<ShellRedirector*> _running;
    static int _childCloseWaitSeconds;
    // The steady clock's count at EndChildCloseWaitBy's deadline; 0 without one.
    static std::atomic<int64_t> _childCloseDeadline;

    String _sshPath;
    std::string _commandLine;
    std::vector<std::string> _argv;
    std::string _slaveName;
    int _masterFd;
    pid_t _childPid;
    std::unique_ptr<CommunicationError> _pendingError;
    bool _connectionLost;
    List<ExpectResponse> _prompts;
    DateTime _lastReconnect;
    bool _presetLogin;
    bool _initializing;
    // The first login and its shell preparation are done: a reconnection repeats the preparation.
    bool _prepared;
    String _displayCommandLine;
    Secret _sshPassword;
    bool _reconnecting = false;
    // The current ssh child's login reached the session's shell: the close may type into it.
    bool _sessionReached = false;
    // The close runs the back-end's clean-up: the connection check answers for the shell.
    std::atomic<bool> _cleaningUp{false};
    // A framed reply of the current ssh child failed; a fresh child starts in step.
    std::atomic<bool> _shellOutOfStep{false};
    // The current ssh child's shell carries each command's outcome (see CarriesOutcome).
    std::atomic<bool> _carriesOutcome{false};
    // The login shell's path as its environment names it; empty when unknown.
    std::string _loginShell;
    // The session's shell as the switch named it (its path, or "sh"); empty when unknown.
    std::string _sessionShell;
    // Initialize runs: the first login and its preparation (OnCloseRequested).
    std::atomic<bool> _firstLoginUnderWay{false};
    // The trace said that the login's shell would log an idle session out.
    bool _idleLogoutSaid = false;
    // The trace said that the last login's set-up could not make its error file.
    bool _errorFileRefusalSaid = false;
    // Login, reconnection and close never use the descriptor and the child at the same time.
    Lock _connectionLock;
    int _consoleIn;
    int _consoleOut;
    // A command of the current ssh child that began but had not ended at its time-out, by its
    // end marker and its name for the user (SetLateCommand); under _lateLock.
    mutable std::mutex _lateLock;
    std::string _lateEndMarker;
    std::string _lateCommand;
    // The late command never ended: nothing more is typed into this ssh child's shell.
    std::atomic<bool> _shellStuck{false};
    // Before a reconnection or the close types anything: whether a late command ended after all
    // (true when there is none); false once it is found never to end.
    bool LateCommandEnded();
    bool _unattended = false;
    std::string _configuredName;
    std::string _presetUser;
    // An unattended first login runs under its bound, which ends at _loginDeadline; so does an
    // unattended reconnection's wait for its shell, which nobody answers.
    bool _loginBounded = false;
    std::chrono::steady_clock::time_point _loginDeadline{};
    // The bound passed during a scripted login's replay or a reconnection's wait for its shell.
    bool _loginUnanswered = false;
    // The last bytes the host printed during the current ssh child's login, the program's echoed
    // lines included (HostLastLine leaves them out): a failed login is said with the host's words.
    std::string _hostTail;
    // The program's lines typed during the current ssh child's login: HostLastLine leaves out
    // their echoes, answers and quotes, never a host's line for its words.
    std::vector<ProgramLine> _typedLines;
    // The echo of the user's lines, left out of the trace and of _hostTail.
    UserEchoMask _tracedEcho;
    UserEchoMask _tailEcho;
    // The login waited with nothing drawn on its line when its bound passed.
    bool _loginShowedNothing = false;
    // When the host last printed during a login (NoteHostText).
    std::chrono::steady_clock::time_point _lastHostOutput{};
    // The lines the user marked as the shell's prompt (ShellProbe::TypedAtMark), kept across
    // reconnections: the host drawing one again waits at its prompt.
    std::vector<std::string> _promptMarks;
    // The reconnection's login is not shown (yet): what it would show is kept in
    // _hiddenLoginText, for the user once it needs them.
    bool _loginHidden = false;
    std::string _hiddenLoginText;
    // A login through the console says it takes the session over once the session's shell
    // answered, never before a failure.
    bool _takeOverUnsaid = false;
    // An attended login's probe is the switch line: its answer, which SwitchShell takes.
    struct ProbedSwitch
    {
        SwitchAnswer answer = SwitchAnswer::None;
        std::string restOfLine;
    };
    std::optional<ProbedSwitch> _probedSwitch;
    // What a scripted login read in the moment its session began: the host's first words after
    // it, which an attended login shows and reads a question from.
    std::string _sessionStartText;
};

} // namespace Qorva
