// IfconfigAddresses: the output of "ifconfig" (discovery of the network interfaces): the host's
// addresses that become the custom values "IP-Address-{0,n}", numbered from 0 in this order.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The second blank-separated word of every line that holds "inet" (inet6 too), in order: what
// "grep inet | awk '{ print $2 }'" made of ifconfig's output when the host filtered it. Read here
// rather than on the host so that ifconfig's own status is the command's.
std::vector<std::string> IfconfigInetWords(std::vector<std::string> const& lines);

// Every line but the loopback addresses "127.0.0.1" and "::1" and link-local ones ("fe80...").
std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines);

} // namespace Qorva
