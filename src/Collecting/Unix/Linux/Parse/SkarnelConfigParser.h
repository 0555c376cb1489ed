// The Skarnel multipath driver's listing, "kolbex display dev=all" (run as the login user):
// per pseudo device a block of "Key=value" header lines, a ruler of equals signs, column
// headings ("--", "##") and one row per path, devices separated by a blank line. The Skarnel
// step of the Linux disk discovery feeds every line to one SkarnelConfigParser, then matches
// each record's pseudo name and each row's third column (the native disk) to its block devices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// Words separated by runs of tab, line feed, carriage return, blank, comma or semicolon; no
// quoting. A null or empty text gives none.
std::vector<String> SplitWords(IString const& text);

// One path row: the first nine words of the row, or nine empty texts when it had fewer.
struct SkarnelPath
{
    std::array<String, 9> columns;

    // The third column: the kernel disk name of the path, such as sdc.
    String const& NativeDevice() const { return columns[2]; }
};

// One pseudo device. Each text is what followed its key, as it stood; a key that did not occur
// leaves its text empty.
struct SkarnelConfig
{
    String pseudoName;
    String arvelId;
    String calbrinoxId;
    String logicalDeviceId;
    String deviceWwn;
    String state;
    String policy;
    String queuedIos;
    String protocol;
    String defaultOwner;
    String currentOwner;
    String arrayFailoverMode;
    std::vector<SkarnelPath> paths;
};

class SkarnelConfigParser
{
public:
    // Always true for the listing's lines; false only for a parser in no known state.
    bool AddLine(IString const& line);
    // The records so far; complete after any line, as the listing has no end marker.
    std::vector<SkarnelConfig> const& GetConfig() const { return _configs; }

private:
    enum class ParserState : int32_t { New = 0, Header = 1, Table = 2 };

    // Every line in the new state opens a record, a blank one included.
    bool ParseNewState(IString const& line);
    bool ParseHeaderState(IString const& line);
    bool ParseTableState(IString const& line);
    bool ParseTableRecord(IString const& line);
    void ParseStateLine(string_span line);
    void ParseOwnerLine(string_span line);

    // The handlers of the header and table states write into the last record, which the new
    // state has always appended before them.
    std::vector<SkarnelConfig> _configs;
    ParserState _state = ParserState::New;
};

} // namespace Qorva
