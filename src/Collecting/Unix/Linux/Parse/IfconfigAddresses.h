// IfconfigAddresses: the output of "ifconfig | grep inet | awk '{ print $2 }'" (discovery of the
// network interfaces): the host's addresses that become the custom values "IP-Address-{0,n}",
// numbered from 0 in this order.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// Every line but the loopback addresses "127.0.0.1" and "::1" and link-local ones ("fe80...").
std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines);

} // namespace Qorva
