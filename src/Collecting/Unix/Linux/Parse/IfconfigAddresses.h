// IfconfigAddresses: the output of "ifconfig" and of "ip addr" (discovery of the network
// interfaces): the host's addresses that become the custom values "IP-Address-{0,n}", numbered
// from 0 in this order.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The address of every line whose first word is "inet" or "inet6", in order, in each form
// ifconfig prints: "inet A  netmask ..." and "inet6 A  prefixlen L ..." (net-tools 2.x),
// "inet addr:A  Bcast:..." and "inet6 addr: A/L Scope:S" (net-tools 1.60, busybox), and
// "inet A/L brd ..." (ip addr). An address is given without its prefix length, as the newer
// form prints it. A line whose word there is not an address of the line's family gives nothing:
// never "addr:" or an empty value. Read here rather than filtered on the host, so that the
// tool's own status is the command's.
std::vector<std::string> IfconfigAddresses(std::vector<std::string> const& lines);

// The addresses of "ip addr" lines, as IfconfigAddresses reads them, each once (the same address
// however it is written): ip lists an address under every interface that holds it, where the
// host records it once.
std::vector<std::string> IpAddrAddresses(std::vector<std::string> const& lines);

// The lines that are addresses worth recording, in order: an IPv4 or IPv6 address that is
// neither loopback (127.0.0.0/8, ::1) nor link-local (169.254.0.0/16, fe80::/10).
std::vector<std::string> SelectIpAddresses(std::vector<std::string> const& lines);

// The addresses, then those of `further` that are not among them yet (the same address however
// it is written), in order: ifconfig lists one IPv4 address an interface, so the others come
// from a second listing without a second copy of those it holds.
std::vector<std::string> WithFurtherAddresses(std::vector<std::string> addresses,
                                              std::vector<std::string> const& further);

} // namespace Qorva
