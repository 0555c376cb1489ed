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
