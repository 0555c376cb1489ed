/*
 * Turns a path_to_inst line into the text by which a driver instance's disk is recognised, and
 * later looks for that text inside ctd names. The parser therefore writes the target as ctd names
 * spell it, with capital hex digits and a decimal LUN, and the matcher searches for it unchanged.
 */
#include "Collecting/Unix/Solaris/Parse/PathToInst.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

PathToInstLineKind ParsePathToInstLine(string_span line, SubsystemDeviceMapping& mapping)
{
    ScanCursor cursor(line);
    string_span path;
    string_span instance;
    if (!cursor.Word(path, 255) || !cursor.Word(instance, 7))
        return PathToInstLineKind::BadFormat;
    bool guidForm = false;
    size_t marker = path.first_index_of("/ssd@w");
    if (marker == string_span::npos) {
        marker = path.first_index_of("/ssd@g");
        if (marker == string_span::npos)
            return PathToInstLineKind::Unmappable;
        guidForm = true;
    }
    // Both markers are six bytes long, so one offset serves either form.
    size_t const idStart = marker + 6;
    string_span const afterMarker = path.substring(idStart);
    size_t const quote = afterMarker.first_index_of("\"");
    if (quote == string_span::npos)
        return PathToInstLineKind::Unterminated;
    string_span const identifier = afterMarker.left(quote);
    // No identifier would be contained in every ctd name.
    if (identifier.empty())
        return PathToInstLineKind::Unmappable;
    SubsystemDeviceMapping result;
    result.subsystemName = "ssd" + instance.std_str();
    if (guidForm) {
        result.target = identifier.to_upper().std_str();
    } else {
        auto const [wwn, lunText] = identifier.split_on_first(",");
        if (lunText.is_null())
            return PathToInstLineKind::NoLun;
        if (wwn.empty())
            return PathToInstLineKind::Unmappable;
        ScanCursor lunCursor(lunText);
        // The file gives the LUN in hexadecimal while ctd names carry it in decimal:
        // "w21000020374da2c0,a" becomes the target "21000020374DA2C0d10".
        if (!lunCursor.Hexadecimal32(result.lun))
            return PathToInstLineKind::BadLun;
        result.hasLun = true;
        result.target = wwn.to_upper().std_str() + "d" + std::to_string(result.lun);
    }
    // The caller's mapping is written only here, so every earlier return leaves it as it was.
    mapping = std::move(result);
    return PathToInstLineKind::Mapping;
}

bool DoesCtdMatch(string_span deviceCtdName, SubsystemDeviceMapping const* mapping, string_span ctdText)
{
    if (!mapping)
        return deviceCtdName == ctdText;
    string_span const target = mapping->target;
    // An empty target would be found in any name, so it matches nothing.
    if (target.empty())
        return false;
    for (size_t from = 0; from <= ctdText.size();) {
        size_t const at = ctdText.substring(from).first_index_of(target);
        if (at == string_span::npos)
            return false;
        size_t const end = from + at + target.size();
        if (!mapping->hasLun || !ScanCursor::IsDigit(ctdText[end]))
            return true;
        // A digit after the target means a longer LUN, so this occurrence is passed over. The
        // search resumes one byte further on rather than after the whole target, so that an
        // overlapping later occurrence is still found.
        from = from + at + 1;
    }
    return false;
}

} // namespace Qorva
