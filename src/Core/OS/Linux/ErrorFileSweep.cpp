#include "Core/OS/Linux/ErrorFileSweep.h"

#include "Core/OS/Linux/RemoteShell.h"

namespace Qorva {

std::string ErrorFileSweep::Command()
{
    std::string hexDigits;
    for (int i = 0; i < RemoteShell::TokenLength; ++i)
        hexDigits += "[0-9a-f]";
    // ps -o needs UNIX95 on HP-UX; elsewhere it is one more variable. A login shell's name may
    // come as a path or with the leading "-" of a login; any name ending in "sh" (with a version
    // after it: ksh93) is taken for a shell, as keeping a file is the side that costs nothing.
    // rm is found as RemoteShell::OutcomeCleanup finds it.
    return "if [ \"$ostivNs\" != - ]; then for ostivF in /tmp/ostiv.err.*; do ostivP=${ostivF#/tmp/ostiv.err.}; "
           "if [ -n \"$ostivNs\" ]; then case $ostivP in *\"$ostivNs\") ostivP=${ostivP%\"$ostivNs\"};; "
           "*) continue;; esac; fi; "
           "case $ostivP in *.*) ostivT=${ostivP#*.}; ostivP=${ostivP%%.*};; *) ostivT=;; esac; "
           "case $ostivP in ''|0*|*[!0-9]*) continue;; esac; "
           "case $ostivT in ''|" +
           hexDigits +
           ") ;; *) continue;; esac; "
           "[ \"$ostivF\" != \"$ostivErr\" ] && [ -f \"$ostivF\" ] && [ ! -h \"$ostivF\" ] && [ -O \"$ostivF\" ] "
           "|| continue; "
           "if kill -0 \"$ostivP\" 2>/dev/null; then ostivC=`UNIX95=1 ps -p \"$ostivP\" -o comm= 2>/dev/null`; "
           "ostivC=${ostivC%% *}; ostivC=${ostivC##*/}; ostivC=${ostivC#-}; "
           "case $ostivC in ''|*sh|*sh[0-9]*) continue;; esac; fi; "
           "command -p rm -f \"$ostivF\" 2>/dev/null || /bin/rm -f \"$ostivF\"; done; fi; "
           "unset ostivF ostivP ostivT ostivC";
}

std::string ErrorFileSweep::LoopFilesCommand(int leaseSeconds)
{
    // The UTC time `leaseSeconds` ago as touch -t takes it, counted in days from 2000-03-01, so
    // that every fourth year is a leap year until 2100-02-28; a time outside that span, or an
    // awk whose srand() returns no time of day, prints nothing.
    std::string const stamp =
        "awk 'BEGIN{srand();t=srand()-" + std::to_string(leaseSeconds) +
        ";a=int(t/86400)-11017;s=t%86400;if(a<0||a>36523)exit;y=int((4*a+3)/1461);n=a-int(1461*y/4);"
        "p=int((5*n+2)/153);m=p+3;if(m>12)m-=12;printf \"%d%02d%02d%02d%02d.%02d\\n\",2000+y+(m<3),m,"
        "n-int((153*p+2)/5)+1,s/3600,s%3600/60,s%60}' 2>/dev/null";
    // The reference file is named after the login's outcome file, and like a loop's: one a
    // killed login left is itself swept. The check of /tmp, changed as the reference was made,
    // proves that the test compares times and the reference lies in the past; a test without -nt
    // would take every file for old.
    return "( case \"${ostivErr-}\" in /tmp/ostiv.err.*) ostivR=/tmp/ostiv.ref.${ostivErr#/tmp/ostiv.err.}.tmp; "
           "ostivT=`" +
           stamp +
           "`; if [ -n \"$ostivT\" ] && ( umask 077; set -C; : > \"$ostivR\" ) 2>/dev/null && [ -f \"$ostivR\" ] "
           "&& [ ! -h \"$ostivR\" ] && { TZ=UTC0 command -p touch -t $ostivT \"$ostivR\" 2>/dev/null || "
           "TZ=UTC0 /bin/touch -t $ostivT \"$ostivR\" 2>/dev/null; } && [ /tmp -nt \"$ostivR\" ] 2>/dev/null; "
           "then for ostivF in /tmp/ostiv.*; do case $ostivF in /tmp/ostiv.err.*|\"$ostivR\") continue;; "
           "*.tmp) ostivS=$ostivF;; *.tmp.*) ostivS=${ostivF%.tmp.*}.tmp;; *) continue;; esac; "
           "[ -f \"$ostivF\" ] && [ ! -h \"$ostivF\" ] && [ -O \"$ostivF\" ] || continue; "
           "for ostivG in \"$ostivS\" \"$ostivS\".*; do [ \"$ostivG\" -nt \"$ostivR\" ] && continue 2; done; "
           "command -p rm -f \"$ostivF\" 2>/dev/null || /bin/rm -f \"$ostivF\"; done; fi; "
           "command -p rm -f \"$ostivR\" 2>/dev/null || /bin/rm -f \"$ostivR\";; esac )";
}

bool ErrorFileSweep::ReadRefusal(std::vector<std::string> const& lines, std::string& words)
{
    std::string const tag = RefusedTag;
    bool refused = false;
    words.clear();
    for (std::string const& line : lines) {
        if (!refused) {
            if (line.rfind(tag, 0) != 0)
                continue;
            refused = true;
            size_t const start = line.find_first_not_of(' ', tag.size());
            if (start != std::string::npos)
                words = line.substr(start);
            continue;
        }
        // The shell's message over several lines.
        if (!words.empty())
            words += "; ";
        words += line;
    }
    return refused;
}

} // namespace Qorva
