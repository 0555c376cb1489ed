/*
 * Joins the host names into one string and reports it twice: in the trace with the seconds waited,
 * and on the terminal through the string table.
 */
#include "TargetFramework/Framework/StillClosingNotice.h"

#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/TerminalText.h"

namespace Qorva {

namespace {

constexpr int MsgStillClosing = 178;

} // namespace

void NameHostsStillClosing(std::vector<std::string> const& names)
{
    std::string text;
    for (std::string const& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    // Also reached when every name is itself empty, as no separator is added before the first
    // text.
    if (text.empty())
        return;
    String const joined(text);
    XTrace::Info("Still closing after {0,n} seconds: {1,s}",
                 FormatArgs(static_cast<int>(StillClosingNoticeMs / 1000), joined));
    TerminalMessage(Strings::Table[MsgStillClosing], FormatArgs(joined)).StandardOut();
}

} // namespace Qorva
