#include "lan/lan_shared.hpp"

#include <gtest/gtest.h>

#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

std::string status_json(LanShared& lan) {
  JsonWriter w(JsonStyle::Compact);
  serialize_lan_status(take_lan_status(lan), w);
  return w.take();
}

TEST(LanShared, FreshRecordGivesTheEmptyStatusWithItsAddresses) {
  platform::VirtualClock clock;
  LanShared lan({"192.168.1.20"}, clock);
  EXPECT_EQ(status_json(lan),
            R"({"port":null,"ips":["192.168.1.20"],"clients":0,"rtc_clients":0,)"
            R"("last_direct_ago_s":null,"ready":false,"last_client":null,"error":null,)"
            R"("network":null})");
}

TEST(LanShared, DirectContactAgesWhileNoTabletIsConnected) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  lan.clients = 1;
  note_tablet_connection(lan, "");
  clock.advance(std::chrono::seconds(30));
  LanStatus connected = take_lan_status(lan);
  EXPECT_EQ(connected.last_direct_ago_s, 0);
  ASSERT_TRUE(connected.last_client);
  EXPECT_EQ(connected.last_client->substr(0, 4), " \u00b7 ");  // empty label: blank, dot, blank
  lan.clients = 0;
  clock.advance(std::chrono::seconds(90));
  EXPECT_EQ(take_lan_status(lan).last_direct_ago_s, 90);
}

TEST(LanShared, SecretMakesItReadyAndErrorsReplaceEachOther) {
  platform::VirtualClock clock;
  LanShared lan({}, clock);
  set_lan_secret(lan, "s3creto");
  set_lan_error(lan, "WebRTC: sin IP privada");
  set_lan_error(lan, "otro");
  LanStatus s = take_lan_status(lan);
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(s.error, "otro");
  set_lan_secret(lan, std::nullopt);
  EXPECT_FALSE(take_lan_status(lan).ready);
}

}  // namespace
}  // namespace mercavo
