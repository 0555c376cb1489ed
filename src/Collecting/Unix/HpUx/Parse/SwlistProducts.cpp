#include "Collecting/Unix/HpUx/Parse/SwlistProducts.h"

namespace Qorva {

std::vector<SwlistProduct> ParseSwlistProducts(std::vector<std::string> const& lines)
{
    std::vector<SwlistProduct> products;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        products.push_back(SwlistProduct{lines[i + 1], lines[i], !lines[i].empty()});
    return products;
}

} // namespace Qorva
