/*
 * Builds device records from comma-separated text, where a piece without a colon names a device
 * and one with a colon is a property of the device named last. The reader keeps the open device
 * across lines, so its properties may continue on later ones; it joins the listing when the next
 * device starts or the input ends.
 */
#include "Collecting/Unix/Solaris/Parse/IostatEnrListing.h"

#include <optional>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"

namespace Qorva {

namespace {

class IostatEnrReader
{
public:
    // False on a property outside any device.
    bool Line(string_span line);
    IostatEnrListing listing;
    std::optional<SolarisIostatDevice> current;

private:
    // A name repeated within one device overwrites the earlier value.
    void Store(string_span name, string_span value) { current->properties[name.std_str()] = value.std_str(); }
};

bool IostatEnrReader::Line(string_span line)
{
    size_t tokenStart = 0;
    std::optional<string_span> pendingName;
    size_t valueStart = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        if (c == ',' && !pendingName) {
            // A device with an empty name still takes properties, but is dropped here or at the
            // end of input.
            if (current && !current->name.empty())
                listing.devices.push_back(std::move(*current));
            current.emplace();
            current->name = line.substring(tokenStart, i - tokenStart).trim_right(" \t").std_str();
            tokenStart = i + 1;
        } else if (c == ':') {
            if (!current)
                return false;
            // For "c0t0d0 ,Soft Errors: 0," the name is "Soft Errors" and the value " 0", its
            // leading blank kept. A further colon before the comma moves the split: "a:b:c" gives
            // name "a:b".
            pendingName = line.substring(tokenStart, i - tokenStart);
            valueStart = i + 1;
        } else if (c == ',') {
            Store(*pendingName, line.substring(valueStart, i - valueStart));
            pendingName.reset();
            tokenStart = i + 1;
        }
    }
    // The last property of a line needs no comma after it, whereas a trailing piece with neither
    // comma nor colon is ignored.
    if (pendingName)
        Store(*pendingName, line.substring(valueStart));
    return true;
}

} // namespace

IostatEnrListing ParseIostatEnr(std::vector<std::string> const& lines)
{
    IostatEnrReader reader;
    for (std::string const& line : lines) {
        if (!reader.Line(line)) {
            // Reached only before the first device, since current stays set from then on; devices
            // is therefore empty on failure.
            reader.listing.ok = false;
            reader.listing.badLine = line;
            return std::move(reader.listing);
        }
    }
    if (reader.current && !reader.current->name.empty())
        reader.listing.devices.push_back(std::move(*reader.current));
    return std::move(reader.listing);
}

bool ParseIostatSizeGb(string_span value, double& gigabytes)
{
    ScanCursor cursor(value);
    double number = 0;
    string_span unit;
    // The unit must match exactly, and gigabytes is left unchanged on any refusal.
    if (!cursor.FiniteDouble(number) || number < 0 || !cursor.Word(unit, 255) || unit != "GB")
        return false;
    gigabytes = number;
    return true;
}

} // namespace Qorva
