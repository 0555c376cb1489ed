/*
 * Reduces the product listing to pairs of lines, then turns such pairs into products; the first
 * function's result is the second's input.
 */
#include "Collecting/Unix/HpUx/Parse/SwlistProducts.h"

#include "Collecting/Unix/Parse/AwkFields.h"

namespace Qorva {

std::vector<std::string> SwlistProductLines(std::vector<std::string> const& listing)
{
    std::vector<std::string> lines;
    for (std::string const& line : listing) {
        if (line.find('#') != std::string::npos)
            continue;
        std::vector<std::string> fields = AwkFields(line);
        if (fields.size() <= 3)
            continue;
        lines.push_back(fields[1]);
        // Emptied, not erased, so its separators stay: "PROD B.11 Some text" gives "B.11" and
        // "PROD  Some text".
        fields[1].clear();
        lines.push_back(AwkJoin(fields));
    }
    return lines;
}

std::vector<SwlistProduct> ParseSwlistProducts(std::vector<std::string> const& lines)
{
    std::vector<SwlistProduct> products;
    // Testing i + 1 keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        products.push_back(SwlistProduct{lines[i + 1], lines[i], !lines[i].empty()});
    return products;
}

} // namespace Qorva
