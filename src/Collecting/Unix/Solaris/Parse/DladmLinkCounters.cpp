#include "Collecting/Unix/Solaris/Parse/DladmLinkCounters.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

bool ParseDladmLinkCounters(string_span line, DladmCounterForm form, DladmLinkCounters& counters)
{
    ScanCursor cursor(line);
    DladmLinkCounters read;
    if (!cursor.Unsigned64(read.receivedBytes))
        return false;
    if (form == DladmCounterForm::Colon && !cursor.Literal(':'))
        return false;
    if (!cursor.Unsigned64(read.sentBytes))
        return false;
    counters = read;
    return true;
}

} // namespace Qorva
