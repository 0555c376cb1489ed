// XenVmList: the Xen guest listing, record by record.
#include "Collecting/Unix/Linux/Parse/XenVmList.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

// The failure mark is never cleared, but parsing goes on so that later problems are recorded as
// well.
void XenVmList::Unexpected(string_span line)
{
    _problems.push_back({XenVmListProblem::UnexpectedLine, line.std_str()});
    _failed = true;
}

void XenVmList::AddLine(string_span line)
{
    string_span const trimmed = line.trim(LineBlanks);
    if (trimmed.empty()) {
        // Further blank lines do no harm, since without an open record the transfer returns at
        // once.
        ValidateAndTransferCurrent();
        return;
    }
    std::vector<string_span> pieces = trimmed.split(":", true);
    // Empty pieces are skipped, so a field with nothing after its colon leaves one piece and
    // counts as an unexpected line.
    if (pieces.size() < 2) {
        Unexpected(line);
        return;
    }
    string_span const key = pieces[0];
    std::string value = pieces[1].trim(LineBlanks).std_str();
    // Keys are compared by their start, which allows for extra text between the field name and the
    // colon.
    if (key.starts_with("uuid")) {
        // Files the previous record when no blank line came between the two; otherwise there is
        // nothing open to file.
        ValidateAndTransferCurrent();
        _current.emplace();
        _current->uuid = std::move(value);
        return;
    }
    // A field line before any "uuid" line has no record to go to: the listing is not what
    // the tool prints, so it fails like any other stray line.
    if (!_current) {
        Unexpected(line);
        return;
    }
    if (key.starts_with("name-label")) {
        _current->name = std::move(value);
    } else if (key.starts_with("power-state")) {
        _current->powerState = std::move(value);
    } else if (key.starts_with("resident-on")) {
        _current->hostUuid = std::move(value);
    } else if (key.starts_with("memory-actual")) {
        _current->memory = 0;
        ScanCursor(value).Unsigned64(_current->memory);
    } else if (key.starts_with("VCPUs-max")) {
        _current->virtualCpus = 0;
        ScanCursor(value).Signed32(_current->virtualCpus);
    } else {
        Unexpected(line);
    }
}

void XenVmList::ValidateAndTransferCurrent()
{
    if (!_current)
        return;
    // The four texts are all checked rather than stopping at the first gap, so each missing one
    // gets its own problem. Memory and CPU count are not required and stay 0 when absent.
    bool missing = false;
    auto check = [&](std::string const& field, XenVmListProblem problem) {
        if (field.empty()) {
            _problems.push_back({problem, std::string()});
            missing = true;
        }
    };
    check(_current->hostUuid, XenVmListProblem::MissingHostUuid);
    check(_current->uuid, XenVmListProblem::MissingUuid);
    check(_current->name, XenVmListProblem::MissingName);
    check(_current->powerState, XenVmListProblem::MissingPowerState);
    if (missing)
        _failed = true;
    else
        _records.push_back(std::move(*_current));
    // Needed on both paths: a bad record must be dropped, and a moved-from one would still count
    // as open.
    _current.reset();
}

bool XenVmList::CommitAndParse()
{
    // The last record may have no blank line after it, so it is filed here; call this before
    // TakeRecords or that guest is lost. Complete records stay stored even when the list failed,
    // so the result must be checked.
    ValidateAndTransferCurrent();
    return _failed;
}

} // namespace Qorva
