// ErrorFileSweep: the files a login's commands write their standard error to
// (RemoteShell::OutcomeSetup) outlive a login killed outright, whose exit trap never runs. The
// next login to the host removes those of logins that are gone, and tells why when it cannot make
// its own. It removes too what sampling loops that ended without their clean-up left in /tmp.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

class ErrorFileSweep
{
public:
    // Sets ostivNs to the login's PID namespace as ".ID" where the host has PID namespaces and
    // names them, to "" where it has none (no /proc/PID/ns/pid: Solaris, HP-UX), to "-" where it
    // has them but the name cannot be read. Hosts whose PID namespaces share /tmp repeat process
    // ids: a file's process id says something only within the namespace its name carries.
    // readlink as the system places it (command -p, which every shell of a host with /proc/PID/ns
    // has), else as PATH finds it: a PATH the user's start files narrowed leaves it out.
    static constexpr char const* NamespaceProbe =
        "ostivNs=; if [ -e /proc/$$/ns/pid ]; then ostivNs=`command -p readlink /proc/$$/ns/pid 2>/dev/null || "
        "readlink /proc/$$/ns/pid 2>/dev/null`; "
        "case \"$ostivNs\" in 'pid:['*']') ostivNs=${ostivNs#pid:?}; ostivNs=${ostivNs%?};; *) ostivNs=;; esac; "
        "case \"$ostivNs\" in ''|*[!0-9]*) ostivNs=-;; *) ostivNs=.$ostivNs;; esac; fi";
    // What follows the random part of the file's name: the namespace, where it is known.
    static constexpr char const* NameSuffix = "${ostivNs#-}";

    // Run after the set-up, in the same shell: removes each /tmp/ostiv.err.PID[.TOKEN][.NS] of
    // the login's user (a regular file, never a link) whose login is gone: PID is not running, or
    // runs something that is no shell. Only files of the login's own namespace are judged (with
    // no namespaces, those that name none); a running shell keeps its file, and where what runs
    // cannot be told (no ps that answers), the file stays too. Prints nothing.
    static std::string Command();

    // Run after the set-up, in the same shell: removes the files in /tmp of sampling loops that
    // no loop writes any more - a loop killed outright, or one of an ended session of this
    // program that never saw its lease end. A live loop rewrites its results every pass, so the
    // files of one loop (a name ending in ".tmp" and the names made from it) are all left
    // alone while any of them changed within `leaseSeconds`; the others, when regular files of
    // the login's user and no links, go. The age is told against a file of the login's own set
    // `leaseSeconds` back (touch -t in UTC, the time computed by awk: no shell of these hosts
    // has date arithmetic). A host where that file cannot be made or the shell's test cannot
    // compare times removes nothing. Runs in a subshell: nothing of it stays in the login's
    // shell, whose outcome function has variables of the same names. Prints nothing.
    static std::string LoopFilesCommand(int leaseSeconds);

    // The line OutcomeSetup prints, before the shell's own words, when it cannot make the file.
    static constexpr char const* RefusedTag = "ostivErr refused:";
    // The shell's words after RefusedTag (several lines joined by "; "), or false when the set-up
    // made its file (no such line).
    static bool ReadRefusal(std::vector<std::string> const& lines, std::string& words);
};

} // namespace Qorva
