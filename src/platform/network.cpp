#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>

#include "platform/system.h"

namespace zanovi {
namespace {

constexpr char kLoopbackAddress[] = "127.0.0.1";

// The address in host byte order, or none when the text is not a dotted quad.
std::optional<uint32_t> ParseIPv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

struct PrivateRange {
  uint32_t network;
  uint32_t mask;
};

// In order of preference: home and small-office routers hand out 192.168
// addresses; 10/8 and 172.16/12 more often belong to VPNs and containers.
constexpr std::array<PrivateRange, 3> kPrivateRanges = {{
    {0xC0A80000u, 0xFFFF0000u},  // 192.168.0.0/16
    {0x0A000000u, 0xFF000000u},  // 10.0.0.0/8
    {0xAC100000u, 0xFFF00000u},  // 172.16.0.0/12
}};

}  // namespace

std::string ChoosePrivateIPv4(const std::vector<std::string>& addresses) {
  for (const PrivateRange& range : kPrivateRanges) {
    for (const std::string& text : addresses) {
      const std::optional<uint32_t> address = ParseIPv4(text);
      if (address && (*address & range.mask) == range.network) return text;
    }
  }
  return kLoopbackAddress;
}

std::string FirstPrivateIPv4() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return kLoopbackAddress;
  std::vector<std::string> addresses;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Down and loopback interfaces are left out, so loopback is only the fallback.
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  ::freeifaddrs(interfaces);
  return ChoosePrivateIPv4(addresses);
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back so the name stays null-terminated even if a truncated name lacks the
  // terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string LoginName() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  // Looks up the effective user in the password database first, then the session's login name,
  // then the USER environment variable. An empty name at one step moves on to the next.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  char login[LOGIN_NAME_MAX + 1] = {};
  if (::getlogin_r(login, sizeof login) == 0 && login[0] != '\0') return login;
  return GetEnv("USER");
}

}  // namespace zanovi
