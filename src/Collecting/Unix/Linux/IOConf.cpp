/*
 * Reads the sysstat device table from the target and answers whole-disk questions from the copy it
 * keeps. The first question to IsWholeDisk triggers Initialize; once a read has succeeded, later
 * questions use the stored entries without going back to the host. The line format and the
 * following of references between majors are left to the parser's functions.
 */
#include "Collecting/Unix/Linux/IOConf.h"

#include <memory>

#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

IOConf::IOConf() : _initialized(false)
{
    _entries.reserve(255);
}

IOConf::~IOConf() = default;

bool IOConf::Initialize(NeverNull<UnixTarget> const& target)
{
    String const path(Path);
    XTrace::Info("Looking for the {0,s} file...", FormatArgs(path));
    std::unique_ptr<ShellFileBase> file(target->AllocShellFileBase().Release());
    if (!file->DoesExistWithReadAccess(path) || file->Open(path) != 0) {
        XTrace::Error("Failed to open {0,s}.", FormatArgs(path));
        return false;
    }
    XTrace::Info("{0,s} opened.  Reading...", FormatArgs(path));
    // Cleared only once the file is open: a repeated call does not double the entries, and one
    // that fails to open the file keeps those already held.
    _entries.clear();
    String line;
    while (file->ReadLine(line)) {
        XTrace::Info("line: {0,s}", FormatArgs(line));
        IOConfMajorEntry entry;
        switch (ParseIOConfLine(string_span(line), entry)) {
        // This continue belongs to the while loop, so comment and malformed lines skip the
        // push_back below the switch.
        case IOConfLineKind::Comment: continue;
        case IOConfLineKind::Indirect:
            XTrace::Info("Is an indirect reference to major device {0,u}", FormatArgs(entry.referencedMajor));
            break;
        case IOConfLineKind::Real: XTrace::Info("Is a real entry."); break;
        case IOConfLineKind::Malformed: XTrace::Info("Malformed field record."); continue;
        }
        _entries.push_back(std::move(entry));
    }
    // Set even when no line gave an entry, so an empty table is not read again.
    _initialized = true;
    return true;
}

bool IOConf::IsWholeDisk(NeverNull<UnixTarget> const& target, unsigned major, unsigned minor)
{
    if (!_initialized && !Initialize(target))
        return false;
    switch (Qorva::IsWholeDisk(_entries, major, minor)) {
    case WholeDiskAnswer::Whole: return true;
    case WholeDiskAnswer::NotWhole: return false;
    case WholeDiskAnswer::CircularReference:
        XTrace::Info("sysstat.ioconf devices has a circular reference.");
        return false;
    }
    return false;
}

} // namespace Qorva
