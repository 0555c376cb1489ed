/*
 * Turns the listing, fed in line by line, into one record per pseudo device. AddLine sends each
 * line to the handler of the current state: the first line opens a record and is at once read as a
 * header, a ruler switches to the path table, and an empty line ends the record in either state.
 * The handlers fill the last element of _configs, so lines must arrive in the order of the
 * listing.
 */
#include "Collecting/Unix/Linux/Parse/SkarnelConfigParser.h"

#include <algorithm>
#include <string>

#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

// The listing's keys, matched byte for byte at the start of a line (or of a state-line piece).
constexpr const char* PseudoName = "Pseudo name=";
constexpr const char* ArvelId = "Arvel ID=";
constexpr const char* CalbrinoxId = "Calbrinox ID=";
constexpr const char* LogicalDeviceId = "Logical device ID=";
constexpr const char* DeviceWwn = "Device WWN=";
constexpr const char* State = "state=";
// The blanks in front of these three are part of them: state-line pieces are not trimmed.
constexpr const char* Policy = " policy=";
constexpr const char* QueuedIos = " queued-IOs=";
constexpr const char* Protocol = " protocol=";
const string_span OwnerDefault = "Owner: default=";
const string_span OwnerCurrent = ", current=";
const string_span ArrayFailoverMode = "\tArray failover mode: ";
constexpr const char* Ruler = "==========";

// Ties a key to the member that receives its value, so that a further key of the same kind needs
// only a table row. The value starts right after the key.
struct KeyedMember
{
    const char* key;
    String SkarnelConfig::*member;
};

constexpr KeyedMember HeaderKeys[] = {
    {PseudoName, &SkarnelConfig::pseudoName},
    {ArvelId, &SkarnelConfig::arvelId},
    {CalbrinoxId, &SkarnelConfig::calbrinoxId},
    {LogicalDeviceId, &SkarnelConfig::logicalDeviceId},
    {DeviceWwn, &SkarnelConfig::deviceWwn},
};

constexpr KeyedMember StateKeys[] = {
    {State, &SkarnelConfig::state},
    {Policy, &SkarnelConfig::policy},
    {QueuedIos, &SkarnelConfig::queuedIos},
    {Protocol, &SkarnelConfig::protocol},
};

String Text(string_span text)
{
    return String(text.std_str());
}

bool IsWordSeparator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

// The end of a value that starts at 'start': the nearest of the given marker positions after
// it, else the end of the line. Keeps a value inside the line whatever order the markers have.
size_t ValueEnd(string_span line, size_t start, std::initializer_list<size_t> markers)
{
    size_t end = line.size();
    for (size_t marker : markers)
        if (marker != string_span::npos && marker >= start)
            end = std::min(end, marker);
    return end;
}

} // namespace

std::vector<String> SplitWords(IString const& text)
{
    std::vector<String> words;
    string_span line(text);
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsWordSeparator(line[at]))
            ++at;
        size_t start = at;
        while (at < line.size() && !IsWordSeparator(line[at]))
            ++at;
        // Separators at the end of the line leave start equal to at, so no empty word is added:
        // "a, b;;" gives "a" and "b".
        if (at > start)
            words.push_back(Text(line.substring(start, at - start)));
    }
    return words;
}

bool SkarnelConfigParser::AddLine(IString const& line)
{
    switch (_state) {
    case ParserState::New:
        return ParseNewState(line);
    case ParserState::Header:
        return ParseHeaderState(line);
    case ParserState::Table:
        return ParseTableState(line);
    }
    return false;
}

bool SkarnelConfigParser::ParseNewState(IString const& line)
{
    _configs.emplace_back();
    _state = ParserState::Header;
    // The line that opens a record is also its first header line, so it is handed on and not
    // consumed here.
    return ParseHeaderState(line);
}

bool SkarnelConfigParser::ParseHeaderState(IString const& line)
{
    string_span text(line);
    if (text.empty()) {
        _state = ParserState::New;
        return true;
    }
    // Taken afresh for each line, since appending a record may move the elements of the vector.
    SkarnelConfig& config = _configs.back();
    for (KeyedMember const& k : HeaderKeys) {
        if (text.starts_with(k.key)) {
            config.*k.member = Text(text.substring(string_span(k.key).size()));
            return true;
        }
    }
    if (text.starts_with(State))
        ParseStateLine(text);
    else if (text.starts_with(OwnerDefault))
        ParseOwnerLine(text);
    else if (text.starts_with(Ruler))
        _state = ParserState::Table;
    // Unknown header lines are passed over without an error, so extra lines in the listing do no
    // harm.
    return true;
}

void SkarnelConfigParser::ParseStateLine(string_span line)
{
    SkarnelConfig& config = _configs.back();
    // For "state=alive; policy=X" the pieces are "state=alive" and " policy=X", which is why the
    // second key begins with a blank. Should a key occur twice, the later value stays.
    for (string_span piece : line.split(";", true)) {
        for (KeyedMember const& k : StateKeys) {
            if (piece.starts_with(k.key)) {
                config.*k.member = Text(piece.substring(string_span(k.key).size()));
                break;
            }
        }
    }
}

// Cuts up to three values out of one line by the positions of the markers. In "Owner: default=A,
// current=B\tArray failover mode: 4" the first value starts at 15 and ends at the marker at 16;
// the second starts at 26 and ends at the tab at 27; the third runs to the end of the line.
void SkarnelConfigParser::ParseOwnerLine(string_span line)
{
    SkarnelConfig& config = _configs.back();
    size_t current = line.first_index_of(OwnerCurrent);
    size_t failover = line.first_index_of(ArrayFailoverMode);
    // Each value runs to the next marker or the end of the line; a missing marker leaves its
    // value empty.
    size_t start = OwnerDefault.size();
    config.defaultOwner = Text(line.substring(start, ValueEnd(line, start, {current, failover}) - start));
    config.currentOwner = String("");
    config.arrayFailoverMode = String("");
    if (current != string_span::npos) {
        start = current + OwnerCurrent.size();
        config.currentOwner = Text(line.substring(start, ValueEnd(line, start, {failover}) - start));
    }
    if (failover != string_span::npos) {
        start = failover + ArrayFailoverMode.size();
        config.arrayFailoverMode = Text(line.substring(start, ValueEnd(line, start, {current}) - start));
    }
}

bool SkarnelConfigParser::ParseTableState(IString const& line)
{
    string_span text(line);
    // Rulers and column headings are dropped before the row parser sees them, as it would append a
    // path for each.
    if (text.starts_with("==") || text.starts_with("--") || text.starts_with("##"))
        return true;
    if (text.empty()) {
        _state = ParserState::New;
        return true;
    }
    // A new device may follow without an empty line between; this test must precede the row
    // parser, or the device's name line would become a path.
    if (text.starts_with("Pseudo"))
        return ParseNewState(line);
    return ParseTableRecord(line);
}

bool SkarnelConfigParser::ParseTableRecord(IString const& line)
{
    // The path is appended before the words are counted, so a short row still takes its place in
    // the list, with empty columns.
    SkarnelPath& path = _configs.back().paths.emplace_back();
    std::vector<String> words = SplitWords(line);
    // Words past the ninth are ignored; the count test keeps the iterator range within the vector.
    if (words.size() >= path.columns.size())
        std::move(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(path.columns.size()), path.columns.begin());
    return true;
}

} // namespace Qorva
