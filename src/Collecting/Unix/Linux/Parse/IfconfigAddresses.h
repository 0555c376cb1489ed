// IfconfigAddresses: the output of "ifconfig" (discovery of the network interfaces): the host's
// addresses that become the custom values "IP-Address-{0,n}", numbered from 0 in this order.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The address of every line whose first word is "inet" or "inet6", in order, in each form
// ifconfig prints: "inet A  netmask ..." and "inet6 A  prefixlen L ..." (net-tools 2.x),
// "inet addr:A  Bcast:..." and "inet6 addr: A/L Scope:S" (net-tools 1.60, busybox). An address
// is given without its prefix length, as the newer form prints it. A line whose word there is
// not an address of the line's family gives nothing: never "addr:" or an empty value. Read here
// rather than filtered on the host, so that ifconfig's own status is the command's.
std::vector<std::string> IfconfigAddresses(std::vector<std::string> const& lines);

// Every line but the loopback addresses "127.0.0.1" and "::1" and link-local ones ("fe80...").
std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines);

} // namespace Qorva
