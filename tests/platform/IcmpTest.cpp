/*
 * Sends ICMP echoes to loopback and checks which targets and payloads are refused; the echo test
 * is skipped where no ICMP socket can be opened.
 */
#include "platform/Icmp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IcmpTest, EchoFromLoopback) {
  if (!platform::IcmpAvailable()) GTEST_SKIP() << "no ICMP socket can be opened here";
  const char payload[5] = {'k', 'o', 'v', 'a', '\0'};
  EXPECT_TRUE(platform::IcmpEcho("127.0.0.1", payload, sizeof payload, 2000));
  EXPECT_TRUE(platform::IcmpEcho("127.0.0.1", nullptr, 0, 2000));
  // Several in a row must each find their own reply.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(platform::IcmpEcho("127.0.0.1", payload, 5, 2000));
}

TEST(IcmpTest, RefusesWhatCannotBeSent) {
  const char payload[5] = {};
  EXPECT_FALSE(platform::IcmpEcho("localhost", payload, 5, 100));  // dotted text only
  EXPECT_FALSE(platform::IcmpEcho(nullptr, payload, 5, 100));
  // Null is accepted only with a length of 0, as in the test above.
  EXPECT_FALSE(platform::IcmpEcho("127.0.0.1", nullptr, 5, 100));
  // More than the 65,535 bytes an IPv4 packet can hold.
  std::vector<char> huge(70000);
  EXPECT_FALSE(platform::IcmpEcho("127.0.0.1", huge.data(), huge.size(), 100));
}

}  // namespace
