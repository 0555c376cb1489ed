/*
 * Tidies the blanks of a scsi_id line and judges whether the result can serve as a disk's serial
 * number; the judgement expects the tidied text.
 */
#include "Collecting/Unix/Linux/Parse/ScsiIdSerial.h"

namespace Qorva {

std::string NormaliseScsiIdSerial(string_span line)
{
    std::string text;
    text.reserve(line.size());
    bool inRun = false;
    for (char c : line) {
        if (c == '\n')
            continue;
        bool blank = c == ' ' || c == '\t';
        if (blank && !inRun)
            text += ' ';
        else if (!blank)
            text += c;
        // A line feed skips this step, so blanks on both sides of it still count as one run.
        inRun = blank;
    }
    return text;
}

bool IsUsableScsiIdSerial(string_span text)
{
    if (text.size() <= 7)
        return false;
    if (text.contains("SQUENDRARUDA") || text.contains("SStrelvo Vintarro"))
        return false;
    return !(text.contains("SKVZ") && text.contains("TORVA"));
}

} // namespace Qorva
