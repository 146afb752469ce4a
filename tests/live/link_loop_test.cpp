/*
 * Drives the link thread and report_lan_info against a scripted fake server and a virtual clock,
 * and checks what each answer does to the in-memory link, the LAN secret and link.json. Most tests
 * first link through the fixture's link(), which saves a record and raises link_generation under
 * the state lock. They then set a port and addresses with listen() and start the loop with
 * start(). Timing is checked by advancing the clock and waiting until the loop sleeps again, so
 * reports can be counted between steps. Several tests pair anew while an older request is still
 * unanswered, to check that late answers cannot reach the new link.
 */
#include "live/link_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine_world.hpp"
#include "live/link_store.hpp"
#include "live/pairing.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EngineWorld;
using testing::ScriptedAnswer;

// The record a pairing with `token` leaves in link.json, without a LAN secret.
StoredLink stored_link(platform::FakeSecretProtection& secrets, const std::string& token) {
  // Only the token is protected; the names are fixed texts that later checks compare against, e.g.
  // "Org" must survive a status answer whose org is null.
  return {.token = *protect_token(secrets, token),
          .org = "Org",
          .store = "Tienda",
          .register_name = "Caja",
          .device = "Tablet",
          .linked_at = "2026-01-15T12:00:00+00:00",
          .lan_secret = std::nullopt};
}

// Fixture holding one engine built with LAN channels; its helpers put the engine in a chosen state
// before the loop runs.
class LinkLoop : public ::testing::Test {
 protected:
  // Writes link.json first and then the in-memory link, keeping the plain token beside the
  // protected record and raising link_generation, so file and memory agree before any loop starts.
  void link(std::string token = "tok-1", std::optional<std::string> secret = std::nullopt) {
    StoredLink record = stored_link(w.secrets, token);
    // A LAN secret goes into the record only in protected form, like the token.
    if (secret) record.lan_secret = *protect_token(w.secrets, *secret);
    save_stored_link(*live, record);
    w.with_state([&](LiveState& s) {
      s.link = LiveLink{token, record};
      ++s.link_generation;
    });
  }
  // Port and addresses sit behind separate mutexes; the port lock is released at the inner block's
  // end before the addresses lock is taken, so both are never held at once.
  void listen(std::vector<std::string> ips = {"192.168.1.20"}) {
    {
      std::lock_guard lock(live->lan->port_mutex);
      live->lan->port = 47830;
    }
    std::lock_guard lock(live->lan->ips_mutex);
    live->lan->ips = std::move(ips);
  }
  void start() {
    // The lambda copies the shared_ptr, so the thread keeps the engine alive for as long as it
    // runs.
    w.run([live = live](std::shared_ptr<StopSignal> stop) { run_link_thread(live, stop); });
  }
  std::size_t reports() { return w.server.requests("connector_lan").size(); }
  // Waits until the loop has made `n` reports and sleeps again.
  void wait_reports(std::size_t n) {
    ASSERT_TRUE(w.server.wait_for_requests(n, 10s, "connector_lan"));
    // One sleeper means the loop has handled the nth answer and waits on the virtual clock, so the
    // next advance measures a whole interval from there.
    ASSERT_TRUE(w.eventually([&] { return w.clock.sleepers() == 1; }));
  }
  // Reads the file anew on each call, so a missing or broken link.json gives nullopt rather than
  // an old record.
  std::optional<StoredLink> stored() { return parse_stored_link_text(w.read("link.json")); }

  EngineWorld w;
  std::shared_ptr<LiveShared> live = w.engine(/*with_lan=*/true);
};

// The answer has a text store and a null org: only the text replaces its name, so store becomes
// "Sucursal Norte" while org keeps "Org".
TEST_F(LinkLoop, StartCheckRefreshesTheNamesThatAreTexts) {
  link();
  w.server.answer(
      "connector_link_status",
      ScriptedAnswer::json(R"({"store":"Sucursal Norte","org":null,"tablet_last_seen_ms":5})"));
  start();
  ASSERT_TRUE(w.eventually([&] { return get_link_status(*live).store == "Sucursal Norte"; }));
  const LinkStatus status = get_link_status(*live);
  EXPECT_EQ(status.org, "Org");
  EXPECT_EQ(status.tablet_last_seen_ms, 5);
  // The start check sends only the plain token, not its protected form.
  EXPECT_EQ(json::parse(w.server.requests("connector_link_status")[0].body),
            json({{"p_token", "tok-1"}}));
  EXPECT_EQ(stored()->store, "Tienda");  // only memory changes
}

// A linked:false answer drops the link in memory, keeps the reason and deletes link.json.
TEST_F(LinkLoop, StartCheckUnlinksOnTheBackendsWord) {
  link();
  w.server.answer("connector_link_status",
                  ScriptedAnswer::json(R"({"linked":false,"reason":"tablet_revoked"})"));
  start();
  ASSERT_TRUE(w.eventually([&] { return !get_link_status(*live).linked; }));
  EXPECT_EQ(get_link_status(*live).lost_reason, "tablet_revoked");
  EXPECT_FALSE(std::filesystem::exists(w.folder / "link.json"));
}

TEST_F(LinkLoop, FailedOrGarbageStartCheckChangesNothing) {
  link();
  // A 200 answer whose body does not parse counts as a failed check: the link stays.
  w.server.answer("connector_link_status", {.status = 200, .body = "{{{"});
  start();
  ASSERT_TRUE(w.server.wait_for_requests(1, 10s, "connector_link_status"));
  w.advance(6s);
  EXPECT_TRUE(get_link_status(*live).linked);
  EXPECT_EQ(w.server.requests("connector_link_status").size(), 1u);  // asked once per start
}

TEST_F(LinkLoop, ReportStoresTheSecretProtectedAndOnlyOnce) {
  link();
  listen({"192.168.1.20", "10.0.0.5"});
  w.server.set_handler("connector_lan",
                       [](const auto&) { return ScriptedAnswer::json(R"({"secret":"s3cr3t"})"); });
  start();
  wait_reports(1);
  // The body lists the addresses in the order listen() gave them, with the port and the plain
  // token.
  EXPECT_EQ(w.server.requests("connector_lan")[0].body,
            R"({"p_info":{"ips":["192.168.1.20","10.0.0.5"],"port":47830},"p_token":"tok-1"})");
  ASSERT_TRUE(w.eventually([&] { return stored() && stored()->lan_secret.has_value(); }));
  EXPECT_EQ(get_lan_secret(*live->lan), "s3cr3t");
  EXPECT_EQ(unprotect_token(w.secrets, *stored()->lan_secret), "s3cr3t");
  // Only the protected form may reach the file; the plain secret text must not appear in it.
  EXPECT_EQ(w.read("link.json").find("s3cr3t"), std::string::npos);

  // The same secret again: link.json is not written again.
  std::filesystem::remove(w.folder / "link.json");
  // The flag asks for a report before the interval ends; with the file removed, its absence
  // afterwards shows that an unchanged secret causes no save.
  live->lan->lan_report_requested = true;
  w.advance(5s);
  wait_reports(2);
  w.advance(5s);
  EXPECT_FALSE(std::filesystem::exists(w.folder / "link.json"));
}

// After the first report, 19 s more bring no second one and 25 s in all do; once a secret is held,
// 300 s more bring none, until a report is requested.
TEST_F(LinkLoop, ReportsEvery20sWithoutASecretAndEvery10MinutesWithOne) {
  link();
  listen();
  w.server.set_default(ScriptedAnswer::json("{}"));
  start();
  wait_reports(1);
  w.advance(19s, 1s);
  EXPECT_EQ(reports(), 1u);
  w.advance(6s, 1s);
  wait_reports(2);

  // Sets the secret directly in the LAN state, without any server answer.
  set_lan_secret(*live->lan, "ya");
  w.advance(300s, 5s);
  EXPECT_EQ(reports(), 2u);
  live->lan->lan_report_requested = true;  // the network monitor saw a change
  w.advance(5s, 1s);
  wait_reports(3);
}

// An empty secret is none: nothing is stored, no tablet can authenticate, and the loop keeps
// asking every 20 s until the backend gives a real one.
TEST_F(LinkLoop, AnEmptySecretIsNoSecret) {
  link();
  listen();
  // Answers are queued per procedure: the first report gets the empty secret, the second the real
  // one.
  w.server.answer("connector_lan", ScriptedAnswer::json(R"({"secret":""})"));
  w.server.answer("connector_lan", ScriptedAnswer::json(R"({"secret":"real"})"));
  start();
  wait_reports(1);
  // The empty secret leaves no secret in memory and none in link.json.
  EXPECT_EQ(get_lan_secret(*live->lan), std::nullopt);
  ASSERT_TRUE(stored());
  EXPECT_FALSE(stored()->lan_secret);
  w.advance(25s, 1s);
  wait_reports(2);
  ASSERT_TRUE(w.eventually([&] { return get_lan_secret(*live->lan) == "real"; }));
  // An empty secret with the link dropped in the same answer: the link goes.
  w.server.answer("connector_lan", ScriptedAnswer::json(R"({"secret":"","linked":false})"));
  // Called directly, not by the loop, so the answer is handled before the check below.
  report_lan_info(*live);
  EXPECT_FALSE(get_link_status(*live).linked);
}

// Each missing condition stops the report before any request: no port yet, an empty address list,
// then no link after unlink_tablet.
TEST_F(LinkLoop, NoPortNoLinkOrNoAddressSendsNothing) {
  link();
  report_lan_info(*live);  // no port
  listen({});
  report_lan_info(*live);  // no address
  unlink_tablet(*live, "x");
  listen();
  report_lan_info(*live);  // no link
  EXPECT_EQ(reports(), 0u);
}

TEST_F(LinkLoop, LanAnswersAreReadByType) {
  link();
  listen();
  // A non-empty secret makes this a secret answer, so its linked:false is not acted on and the
  // link stays; with an empty secret, as in the test above, the link goes.
  w.server.answer("connector_lan", ScriptedAnswer::json(R"({"secret":"k","linked":false})"));
  report_lan_info(*live);
  EXPECT_TRUE(get_link_status(*live).linked);
  // A 500 answer is logged as a warning carrying its message text and changes nothing.
  w.server.answer("connector_lan", ScriptedAnswer::json(R"({"message":"no"})", 500));
  report_lan_info(*live);
  EXPECT_EQ(w.log_texts().back(), "WARN Red local: no se pudo reportar a Mercavo (no)");
  w.server.answer("connector_lan",
                  ScriptedAnswer::json(R"({"linked":false,"reason":"tablet_revoked"})"));
  report_lan_info(*live);
  EXPECT_FALSE(get_link_status(*live).linked);
  EXPECT_EQ(get_link_status(*live).lost_reason, "tablet_revoked");
}

TEST_F(LinkLoop, AnOldLinksSecretNeverReachesANewPairing) {
  link("tok-old");
  listen();
  // The report for the old link is answered late, after a new pairing landed.
  auto paired = std::make_shared<std::atomic<bool>>(false);
  // The first connector_lan answer is held until paired turns true, so it arrives after the new
  // pairing.
  w.server.set_handler("connector_lan",
                       testing::answer_first_when(paired, {.body = R"({"secret":"old-secret"})"}));
  w.server.answer("connector_link", ScriptedAnswer::json(R"({"token":"tok-new"})"));
  // The report runs on its own thread because it waits for the held answer while the main thread
  // pairs.
  std::thread late([&] { report_lan_info(*live); });
  ASSERT_TRUE(w.server.wait_for_requests(1, 10s, "connector_lan"));
  ASSERT_TRUE(pair_with_tablet(*live, "ABC123").has_value());
  *paired = true;
  late.join();
  // The old secret reaches neither memory, the file, nor the new link's record.
  EXPECT_EQ(get_lan_secret(*live->lan), std::nullopt);
  auto record = stored();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(unprotect_token(w.secrets, record->token), "tok-new");
  EXPECT_EQ(record->lan_secret, std::nullopt);
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.link->stored.lan_secret; }), std::nullopt);
}

// The start check and the LAN report ask about the link they started with. Answered only after
// a new pairing landed, nothing of their answer may touch the new link: neither a "linked:
// false" nor the old link's names or tablet sighting.
TEST_F(LinkLoop, LateAnswersAboutAnOldTokenLeaveANewPairingAlone) {
  // Each case names the procedure whose answer is held and the answer it finally gives.
  const struct {
    const char* name;
    const char* procedure;
    const char* answer;
  } cases[] = {
      {"start check drops the link", "connector_link_status",
       R"({"linked":false,"reason":"tablet_revoked"})"},
      {"start check renames the store", "connector_link_status",
       R"({"store":"Sucursal Vieja","device":"Tablet vieja","tablet_last_seen_ms":5})"},
      {"LAN report drops the link", "connector_lan",
       R"({"linked":false,"reason":"tablet_revoked"})"},
  };
  // Each case gets its own world, so one case's engine and pairing do not carry into the next.
  for (const auto& c : cases) {
    EngineWorld world;
    auto engine = world.engine(/*with_lan=*/true);
    StoredLink record = stored_link(world.secrets, "tok-old");
    save_stored_link(*engine, record);
    world.with_state([&](LiveState& s) {
      s.link = LiveLink{"tok-old", record};
      ++s.link_generation;
    });
    auto paired = std::make_shared<std::atomic<bool>>(false);
    world.server.set_handler(c.procedure, testing::answer_first_when(paired, {.body = c.answer}));
    world.server.answer(
        "connector_link",
        ScriptedAnswer::json(R"({"token":"tok-new","store":"Norte","device":"B"})"));
    // late stays unjoinable in the start-check cases, which decides below how the case waits for
    // the old answer to be handled.
    std::thread late;
    if (std::string_view(c.procedure) == "connector_lan") {
      {
        std::lock_guard lock(engine->lan->port_mutex);
        engine->lan->port = 47830;
      }
      {
        std::lock_guard lock(engine->lan->ips_mutex);
        engine->lan->ips = {"192.168.1.20"};
      }
      late = std::thread([&] { report_lan_info(*engine); });
    } else {
      // The start check is made by the link thread itself, so those cases start the loop instead
      // of calling it directly.
      world.run([engine](std::shared_ptr<StopSignal> stop) { run_link_thread(engine, stop); });
    }
    ASSERT_TRUE(world.server.wait_for_requests(1, 10s, c.procedure)) << c.name;
    ASSERT_TRUE(pair_with_tablet(*engine, "ABC123").has_value()) << c.name;
    *paired = true;
    if (late.joinable()) {
      late.join();
    } else {
      // The start check is over once the loop sleeps after it.
      ASSERT_TRUE(world.eventually([&] { return world.clock.sleepers() == 1; })) << c.name;
    }
    // The new pairing's names stand and no tablet sighting is set, so nothing of the old answer
    // landed.
    const LinkStatus status = get_link_status(*engine);
    EXPECT_TRUE(status.linked) << c.name;
    EXPECT_EQ(status.store, "Norte") << c.name;
    EXPECT_EQ(status.device, "B") << c.name;
    EXPECT_EQ(status.tablet_last_seen_ms, std::nullopt) << c.name;
    auto file = parse_stored_link_text(world.read("link.json"));
    EXPECT_TRUE(file && unprotect_token(world.secrets, file->token) == "tok-new") << c.name;
    // Stops this world's loop before the world is destroyed at the end of the iteration.
    world.stop_loops();
  }
}

// Without LAN channels, 700 virtual seconds bring only the one status request and no LAN report.
TEST_F(LinkLoop, WithoutNetworkChannelsOnlyTheStartCheckIsMade) {
  EngineWorld plain;
  auto engine = plain.engine(false);
  // A link held only in memory with an empty record, enough to give the start check a token.
  plain.with_state([](LiveState& s) { s.link = LiveLink{"t", StoredLink{}}; });
  plain.run([engine](std::shared_ptr<StopSignal> stop) { run_link_thread(engine, stop); });
  ASSERT_TRUE(plain.server.wait_for_requests(1, 10s, "connector_link_status"));
  plain.advance(700s, 5s);
  EXPECT_EQ(plain.server.requests().size(), 1u);
}

}  // namespace
}  // namespace mercavo
