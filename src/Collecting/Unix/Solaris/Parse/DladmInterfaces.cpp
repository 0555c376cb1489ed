/*
 * Collects interface names and link speeds from two differently shaped listings into one record
 * type. Lines that do not fit are skipped rather than reported, and a line naming show-dev ends
 * the first parser early, with what it gathered before still returned.
 */
#include "Collecting/Unix/Solaris/Parse/DladmInterfaces.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

namespace {

std::vector<string_span> Words(string_span line)
{
    std::vector<string_span> words;
    ScanCursor cursor(line);
    string_span word;
    // The limit is the line's own length, so no word can be too long for it.
    while (cursor.Word(word, line.size()))
        words.push_back(word);
    return words;
}

} // namespace

DladmShowDevListing ParseDladmShowDev(std::vector<std::string> const& lines)
{
    DladmShowDevListing listing;
    for (std::string const& raw : lines) {
        string_span const line = raw;
        if (line.contains("show-dev")) {
            listing.showDevMissing = true;
            break;
        }
        std::vector<string_span> const words = Words(line);
        if (words.size() <= 4)
            continue;
        // Starting at 1 leaves the first word as the name, and the upper bound keeps the word
        // after "speed:" in range. In "e1000g0 link: up speed: 1000 Mbps" the match is at i = 3
        // and words[4] gives 1000.
        for (size_t i = 1; i + 1 < words.size(); ++i) {
            uint32_t megabits = 0;
            if (words[i] == "speed:" && ScanCursor(words[i + 1]).Unsigned32(megabits))
                listing.interfaces.push_back(DladmInterface{words[0].std_str(), megabits});
        }
    }
    return listing;
}

std::vector<DladmInterface> ParseDladmShowPhys(std::vector<std::string> const& lines)
{
    std::vector<DladmInterface> interfaces;
    for (std::string const& raw : lines) {
        std::vector<string_span> const pieces = string_span(raw).split(":", true);
        uint32_t megabits = 0;
        if (pieces.size() >= 2 && ScanCursor(pieces[1]).Unsigned32(megabits))
            interfaces.push_back(DladmInterface{pieces[0].std_str(), megabits});
    }
    return interfaces;
}

} // namespace Qorva
