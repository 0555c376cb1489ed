// XeSrList: Xen storage repositories and their used bytes.
#include "Collecting/Unix/Linux/Parse/XeSrList.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

// Keeps no state between lines: the caller tracks whether a record is open and passes it in. While
// one is open, a "uuid ( RO)" line gets no special treatment here.
XeSrLine ParseXeSrLine(string_span line, bool recordOpen)
{
    constexpr const char* Utilisation = "physical-utilisation ( RO): ";
    constexpr const char* SmConfig = "sm-config (MRO): ";
    XeSrLine row;
    if (!recordOpen) {
        if (line.starts_with("uuid ( RO)"))
            row.kind = XeSrLine::Kind::OpensRecord;
        return row;
    }
    // Searched for anywhere in the line, so indentation before the field name does not matter; the
    // number is read from right after the label.
    size_t at = line.first_index_of(Utilisation);
    if (at != string_span::npos) {
        bool const read = ScanCursor(line.substring(at + string_span(Utilisation).size())).Unsigned64(row.bytes);
        row.kind = read ? XeSrLine::Kind::Utilisation : XeSrLine::Kind::BadUtilisation;
        return row;
    }
    at = line.first_index_of(SmConfig);
    if (at != string_span::npos) {
        row.kind = XeSrLine::Kind::SmConfig;
        // "a: b:c" becomes the parts "a", "b" and "c".
        for (string_span part : line.substring(at + string_span(SmConfig).size()).split(":"))
            row.parts.push_back(part.trim(LineBlanks).std_str());
    }
    return row;
}

} // namespace Qorva
