// DmidecodeSystem: the firmware's system-information table.
#include "Collecting/Unix/Linux/Parse/DmidecodeSystem.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

DmiSystemLine ParseDmidecodeSystemLine(string_span line)
{
    DmiSystemLine row;
    // Matched anywhere in the line, and before the keys, so whatever prefix the message carries
    // does not matter.
    if (line.contains("/dev/mem: Permission denied")) {
        row.kind = DmiSystemLine::Kind::PermissionDenied;
        return row;
    }
    struct Key
    {
        const char* text;
        DmiSystemLine::Kind kind;
    } const keys[] = {
        {"Manufacturer:", DmiSystemLine::Kind::Manufacturer},
        {"Product Name:", DmiSystemLine::Kind::Model},
        {"Serial Number:", DmiSystemLine::Kind::ServiceTag},
    };
    // A key may stand anywhere in the line, which lets indented lines match; the first key in
    // array order that is found decides.
    for (Key const& key : keys) {
        size_t const at = line.first_index_of(key.text);
        if (at == string_span::npos)
            continue;
        row.kind = key.kind;
        // The blank after the colon is skipped by position, whatever it is.
        size_t const start = at + string_span(key.text).size() + 1;
        // When the key ends the line, start is one past the size, so substring is not called and
        // the row keeps its kind with an empty value.
        if (start < line.size())
            row.value = line.substring(start).trim(LineBlanks).std_str();
        return row;
    }
    return row;
}

} // namespace Qorva
