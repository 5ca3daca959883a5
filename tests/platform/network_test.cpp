// The LAN address for the phone link, and the machine's names.
#include "platform/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanovi {
namespace {

TEST(ChoosePrivateIPv4Test, PrefersHomeNetworksThenTenThenOneSevenTwoSixteen) {
  struct Case {
    std::vector<std::string> addresses;
    const char* expected;
  };
  const Case kCases[] = {
      {{}, "127.0.0.1"},
      {{"127.0.0.1", "8.8.8.8", "41.90.1.2"}, "127.0.0.1"},
      {{"192.168.1.20"}, "192.168.1.20"},
      // Preference wins over interface order; within a range, the first.
      {{"172.17.0.1", "10.8.0.2", "192.168.0.5", "192.168.1.9"}, "192.168.0.5"},
      {{"172.20.0.1", "10.0.0.7", "10.0.0.8"}, "10.0.0.7"},
      {{"8.8.8.8", "172.31.255.254"}, "172.31.255.254"},
      // 172.16/12 ends at 172.31; the neighbours are public.
      {{"172.15.0.1", "172.32.0.1"}, "127.0.0.1"},
      {{"172.16.0.1"}, "172.16.0.1"},
      // Look-alikes of the private prefixes.
      {{"192.169.1.1", "100.64.0.1", "11.0.0.1", "1.10.0.1"}, "127.0.0.1"},
      // Not dotted IPv4 addresses.
      {{"", "192.168.1", "192.168.1.300", "10.0.0.1 ", "fe80::1", "192.168.001.1x"}, "127.0.0.1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.addresses));
    EXPECT_EQ(ChoosePrivateIPv4(c.addresses), c.expected);
  }
}

TEST(MachineNamesTest, InterfacesHostAndUserAreReadable) {
  // Whatever this machine has: a private address or the loopback one.
  const std::string lan = FirstPrivateIPv4();
  EXPECT_EQ(ChoosePrivateIPv4({lan}), lan);
  EXPECT_FALSE(HostName().empty());
  EXPECT_FALSE(LoginName().empty());
}

}  // namespace
}  // namespace zanovi
