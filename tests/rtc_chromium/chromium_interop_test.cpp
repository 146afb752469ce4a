// Headless Chromium as the tablet, inside a network namespace made for each case: the page's
// offer reaches the connector through the loopback backend's connector_rtc_poll, the answer
// goes back through connector_rtc_answer, and the page passes the challenge and receives the
// live sale over the data channel.

#include <thread>

#include <gtest/gtest.h>

#include "support_files/browser_tablet.hpp"

namespace mercavo {
namespace {

using testing::BrowserRig;
using testing::kBrowserSecret;

// How long a step may take before the test gives up: Chromium starting on a busy machine has
// taken over 20 s.
constexpr auto kStep = std::chrono::seconds(60);

class ChromiumInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::chromium_available()) GTEST_SKIP() << "chromium is not installed";
  }
};

void expect_live_sale(BrowserRig& rig) {
  rig.publish(7, "selling", 1250);
  ASSERT_TRUE(rig.events().wait_for("open", kStep)) << "the data channel never opened";
  auto ok = rig.events().wait_for("ok", std::chrono::seconds(5));
  ASSERT_TRUE(ok) << "no ok";
  EXPECT_TRUE(ok->value("smac_ok", false)) << "the connector's proof did not check";
  auto state = rig.events().wait_for("state", std::chrono::seconds(5));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("seq"), 7);
  EXPECT_EQ(state->at("status"), "selling");
  EXPECT_EQ(state->at("total_cents"), 1250);
  rig.publish(8, "paid", 1250);
  auto paid = rig.events().wait_for(
      [](const nlohmann::json& e) { return e.value("t", "") == "state" && e.at("seq") == 8; },
      std::chrono::seconds(5));
  ASSERT_TRUE(paid) << "the second state never came";
  EXPECT_EQ(paid->at("status"), "paid");
  EXPECT_EQ(take_lan_status(rig.lan()).rtc_clients, 1u);
}

TEST_F(ChromiumInterop, TabletReceivesTheLiveSale) {
  auto result = BrowserRig::run(/*hide_local_ips=*/false, kBrowserSecret, expect_live_sale);
  EXPECT_FALSE(result.lan_error) << *result.lan_error;
  EXPECT_NE(result.offer.find(" 10.213.7.2 "), std::string::npos) << result.offer;
}

TEST_F(ChromiumInterop, MdnsCandidatesConnectThroughPeerReflexiveOnes) {
  auto result = BrowserRig::run(/*hide_local_ips=*/true, kBrowserSecret, expect_live_sale);
  // The browser hid its address behind an mDNS name: the connector learned it only from the
  // browser's own checks.
  EXPECT_NE(result.offer.find(".local "), std::string::npos) << result.offer;
  EXPECT_EQ(result.offer.find(" 10.213.7."), std::string::npos) << result.offer;
}

TEST_F(ChromiumInterop, WrongSecretGetsNoOk) {
  auto result = BrowserRig::run(false, "otro-secreto", [](BrowserRig& rig) {
    rig.publish(7, "selling", 1250);
    ASSERT_TRUE(rig.events().wait_for("hello", kStep)) << "no hello";
    EXPECT_FALSE(rig.events().wait_for("ok", std::chrono::seconds(2)));
  });
  EXPECT_EQ(result.lan_error, "WebRTC: reto incorrecto (no es la tablet vinculada)");
  for (const auto& e : result.events) EXPECT_NE(e.value("t", ""), "state");
  EXPECT_EQ(result.rtc_clients, 0u);
}

}  // namespace
}  // namespace mercavo
