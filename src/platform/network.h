// The machine on the network: its LAN address for the phone link, its host
// name and the user running the program.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

// The address a phone on the hotel's network can reach: among dotted IPv4
// addresses in interface order, the first in 192.168/16, else the first in
// 10/8, else the first in 172.16/12; "127.0.0.1" when none is private.
// Texts that are not dotted IPv4 addresses are skipped.
std::string ChoosePrivateIPv4(const std::vector<std::string>& addresses);

// ChoosePrivateIPv4 over the IPv4 addresses of the interfaces that are up
// (getifaddrs), loopback excluded.
std::string FirstPrivateIPv4();

// The machine's host name (gethostname); empty when unavailable.
std::string HostName();

// The name of the user the program runs as: the password entry of the
// effective user, else the login name, else the USER environment variable.
std::string LoginName();

}  // namespace zanovi
