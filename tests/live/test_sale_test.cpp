/*
 * Tests the scripted test sale: its five fixed lines, its refusals, and its play through the push
 * loop on virtual time. The play ends in four ways: every push acknowledged, no answer at all, a
 * rejected push, or an unlinking. play_to_end runs the blocking start on a thread of its own and
 * moves the virtual clock only while the sale and every world thread are waiting on it. Results
 * are read back from the recorded push bodies, the link status and the log.
 */
#include "live/test_sale.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "engine_world.hpp"
#include "live/link_status.hpp"
#include "live/pairing.hpp"
#include "live/push_loop.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineWorld;
using testing::ScriptedAnswer;

class TestSale : public ::testing::Test {
 protected:
  // A stored link with a token and generation 1; without it, starting is refused.
  void link() {
    w.with_state([](LiveState& s) {
      s.link = LiveLink{"tok-1", StoredLink{}};
      s.link_generation = 1;
    });
  }
  void start_push_loop() {
    w.run([live = live](std::shared_ptr<StopSignal> stop) { run_push_thread(live, stop); });
  }
  // Plays the sale on a thread of its own, moving virtual time along until it ends.
  std::expected<void, std::string> play_to_end(std::chrono::milliseconds step = 100ms) {
    // The player thread writes the result under the mutex, and ended() reads it the same way.
    std::optional<std::expected<void, std::string>> result;
    std::mutex m;
    std::thread player([&] {
      // With true the call plays the whole sale before returning; with false, as in the last test,
      // it returns at once and the sale runs on its own thread.
      auto r = start_test_sale(live, true);
      std::lock_guard lock(m);
      result = r;
    });
    const auto ended = [&] {
      std::lock_guard lock(m);
      return result.has_value();
    };
    // The sale's pauses last from the moment they begin: time moves only while the sale and the
    // loops wait on the clock, never while one of them is between two waits. One woken by its
    // condition still counts until it runs, so each step also leaves a moment of real time.
    const int sleepers = 1 + static_cast<int>(w.threads.size());
    // At 100 ms a step, the 2000 steps allow up to 200 s of virtual time before giving up.
    for (int i = 0; i < 2000; ++i) {
      EXPECT_TRUE(w.eventually([&] { return ended() || w.clock.sleepers() >= sleepers; }));
      if (ended()) break;
      w.clock.advance(step);
      std::this_thread::sleep_for(2ms);
    }
    player.join();
    return *result;
  }
  // The p_state of each push request, in the order the fake server received them.
  std::vector<json> pushed_states() {
    std::vector<json> out;
    for (const auto& r : w.server.requests("connector_push"))
      out.push_back(json::parse(r.body)["p_state"]);
    return out;
  }

  EngineWorld w;
  std::shared_ptr<LiveShared> live = w.engine();
};

// The five amounts add up to 28700 cents; the last line is a quarter of a unit, charged 4000
// cents.
TEST(TestSaleScript, FiveLinesWithRoundedAmounts) {
  const auto items = test_sale_items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].name, "Coca-Cola 600 ml");
  EXPECT_EQ(items[4].name, "Jamón de pavo (kg)");
  std::int64_t total = 0;
  for (const auto& i : items) total += i.amount_cents;
  EXPECT_EQ(total, 28700);
  EXPECT_EQ(items[4].amount_cents, 4000);
  EXPECT_EQ(items[4].qty, 0.25);
}

// A refusal leaves the running flag as it was: false when there is no link, and still true when a
// sale is already running.
TEST_F(TestSale, RefusesWithoutALinkAndWhileOneRuns) {
  auto refused = start_test_sale(live, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Primero vincula la tablet (código de 6 caracteres).");
  EXPECT_FALSE(live->test_running.load());
  link();
  live->test_running = true;
  refused = start_test_sale(live, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Ya hay una venta de prueba en curso.");
  EXPECT_TRUE(live->test_running.load());
}

TEST_F(TestSale, PlaysEveryStepAndWaitsForEachAcknowledgement) {
  w.server.set_default(ScriptedAnswer::json("{}"));
  link();
  start_push_loop();
  const std::int64_t started = w.clock.steady_ms();
  auto played = play_to_end();
  ASSERT_TRUE(played.has_value()) << played.error();
  // All steps, their pauses and the paid hold take at least 14.5 s of virtual time.
  EXPECT_GE(w.clock.steady_ms() - started, 14'500);
  EXPECT_FALSE(live->test_running.load());

  std::vector<json> states = pushed_states();
  // Drop the idle state pushed before the sale and keep-alive repeats.
  std::vector<json> distinct;
  for (const json& s : states) {
    if (!distinct.empty() && distinct.back()["items"] == s["items"] &&
        distinct.back()["status"] == s["status"]) {
      continue;
    }
    distinct.push_back(s);
  }
  if (distinct.front()["status"] == "idle") distinct.erase(distinct.begin());  // start-up state
  // Seven states: selling with one to five lines, then paid, then idle.
  ASSERT_EQ(distinct.size(), 7u);
  for (int k = 1; k <= 5; ++k) {
    const json& s = distinct[k - 1];
    EXPECT_EQ(s["status"], "selling");
    EXPECT_EQ(s["items"].size(), static_cast<std::size_t>(k));
    EXPECT_EQ(s["ticket_ref"], nullptr);
    EXPECT_EQ(s["items_complete"], true);
  }
  EXPECT_EQ(distinct[4]["total_cents"], 28700);
  EXPECT_EQ(distinct[4]["items"][4]["qty"], 0.25);
  EXPECT_EQ(distinct[5]["status"], "paid");
  EXPECT_TRUE(std::regex_match(distinct[5]["ticket_ref"].get<std::string>(),
                               std::regex("PRUEBA-12[0-9]{4}")));
  EXPECT_EQ(distinct[6]["status"], "idle");
  EXPECT_EQ(get_link_status(*live).sent->status, SaleStatus::Idle);
  const auto log = w.log_texts();
  EXPECT_NE(std::find(log.begin(), log.end(), "INFO Venta de prueba: enviada completa"), log.end());
}

// A 12 s paid hold stretches the whole run to at least 18.5 s, 4 s more than the bound in the
// previous test.
TEST_F(TestSale, HoldsThePaidStateForTheLongerSetting) {
  w.server.set_default(ScriptedAnswer::json("{}"));
  w.with_state([](LiveState& s) { s.config.live.paid_hold_ms = 12000; });
  link();
  start_push_loop();
  const std::int64_t started = w.clock.steady_ms();
  ASSERT_TRUE(play_to_end().has_value());
  EXPECT_GE(w.clock.steady_ms() - started, 18'500);
}

// With no push loop nothing is acknowledged, so the sale gives up between 8 and 9 s, puts the sale
// back to idle and logs the warning last.
TEST_F(TestSale, ABackendThatNeverAnswersStopsItAfterEightSeconds) {
  link();  // no push loop: nothing is ever acknowledged
  const std::int64_t started = w.clock.steady_ms();
  auto played = play_to_end();
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error(), "Mercavo no contestó a tiempo");
  EXPECT_GE(w.clock.steady_ms() - started, 8000);
  EXPECT_LT(w.clock.steady_ms() - started, 9000);
  EXPECT_FALSE(live->test_running.load());
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.sale.status; }), SaleStatus::Idle);
  EXPECT_EQ(w.log_texts().back(), "WARN Venta de prueba: se detuvo (Mercavo no contestó a tiempo)");
}

TEST_F(TestSale, StopsWithThePushFailureOrAnUnpairing) {
  // A 401 answer's message becomes the error of the sale.
  w.server.set_default(ScriptedAnswer::json(R"({"message":"token inválido"})", 401));
  link();
  start_push_loop();
  auto played = play_to_end();
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error(), "token inválido");

  // Then the backend drops the link while the sale is being sold.
  w.server.set_handler("connector_push", [](const testing::RecordedRequest& r) {
    // Pushes that are not selling are acknowledged; the first selling push gets the unlinked
    // answer.
    if (json::parse(r.body)["p_state"]["status"] != "selling") return ScriptedAnswer::json("{}");
    return ScriptedAnswer::json(R"({"linked":false,"reason":"tablet_revoked"})");
  });
  w.advance(11s);
  played = play_to_end();
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error(), "La tablet se desvinculó");
}

// The start returns while the sale plays, and a second start is refused until it ends.
TEST_F(TestSale, OnItsOwnThreadTheStartAnswersAtOnce) {
  w.server.set_default(ScriptedAnswer::json("{}"));
  link();
  start_push_loop();
  ASSERT_TRUE(start_test_sale(live, false).has_value());
  EXPECT_TRUE(get_link_status(*live).test_running);
  auto again = start_test_sale(live, false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Ya hay una venta de prueba en curso.");
  // The sale on its own thread and the push loop: time moves only while both wait on the clock.
  for (int i = 0; i < 400 && live->test_running.load(); ++i) {
    ASSERT_TRUE(
        w.eventually([&] { return !live->test_running.load() || w.clock.sleepers() >= 2; }));
    if (!live->test_running.load()) break;
    w.clock.advance(100ms);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(w.eventually([&] { return !live->test_running.load(); }));
}

}  // namespace
}  // namespace mercavo
