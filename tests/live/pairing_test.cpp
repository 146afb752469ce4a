/*
 * Tests tablet pairing and unlinking against a scripted backend. It covers how a code is
 * normalised and length-checked, how a link answer becomes the live link, the protected file, the
 * log and the support summary, and how each failing answer maps to a user text while leaving file
 * and state untouched. Unlinking must drop the link, remove link.json, keep the last push time and
 * resolve push-failure incidents. Link generations keep an unlink aimed at an earlier link from
 * touching a newer one.
 */
#include "live/pairing.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine_world.hpp"
#include "live/link_store.hpp"
#include "platform/fake/fake_files.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::EngineWorld;
using testing::ScriptedAnswer;

// A complete link answer; its token must reach the state and, protected, the file, but never the
// serialized status or the raw file text.
constexpr std::string_view kLinkAnswer =
    R"({"token":"tok-1","org":"Abarrotes Luz","store":"Centro","register":"Caja 1","device":"Tablet A"})";

class Pairing : public ::testing::Test {
 protected:
  EngineWorld w;
  // The LAN cell is turned on so pairing can be seen to clear its secret.
  std::shared_ptr<LiveShared> live = w.engine(/*with_lan=*/true);
};

TEST(PairingCode, NormalisesToSixLettersAndDigits) {
  EXPECT_EQ(normalize_pairing_code(" ab-12 cd "), "AB12CD");
  EXPECT_EQ(normalize_pairing_code("a b c 1 2 3"), "ABC123");
  // Non-ASCII letters are dropped rather than folded, so this code keeps only five characters.
  EXPECT_EQ(normalize_pairing_code("ÁBC123"), "BC123");
  EXPECT_EQ(normalize_pairing_code(""), "");
}

TEST_F(Pairing, CodesOfAnotherLengthFailWithoutACall) {
  // Each code normalises to a length other than six: the accented one to five, the dashes to none.
  for (const std::string& code : std::vector<std::string>{"", "ABC12", "ABC1234", "ÁBC123", "--"}) {
    auto paired = pair_with_tablet(*live, code);
    ASSERT_FALSE(paired.has_value());
    EXPECT_EQ(paired.error(), "El código tiene 6 caracteres. Revísalo en la tablet.");
  }
  // Checked after the loop: no request at all proves the length is tested before calling the
  // server.
  EXPECT_TRUE(w.server.requests().empty());
}

TEST_F(Pairing, PairsStoresAndReportsTheNewLink) {
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  {
    // Leftovers of an earlier link that a new pairing must reset.
    std::lock_guard lock(live->mutex);
    live->state.lost_reason = "tablet_revoked";
    live->state.push_failures = 7;
    live->state.sent = SaleSnapshot{};
  }
  set_lan_secret(*live->lan, "viejo");
  auto paired = pair_with_tablet(*live, "ab-12cd");
  ASSERT_TRUE(paired.has_value()) << paired.error();

  const auto requests = w.server.requests("connector_link");
  ASSERT_EQ(requests.size(), 1u);
  // The body carries the normalised code plus the computer name, version and install id the world
  // supplies.
  EXPECT_EQ(
      requests[0].body,
      R"({"p_code":"AB12CD","p_info":{"computer":"CAJA-1","version":"0.1.0"},"p_install":"install-1"})");

  EXPECT_TRUE(paired->linked);
  EXPECT_EQ(paired->device, "Tablet A");
  EXPECT_EQ(paired->register_name, "Caja 1");
  EXPECT_EQ(paired->token_storage, "DPAPI");
  EXPECT_EQ(paired->lost_reason, std::nullopt);
  // linked_at is taken from the world's virtual clock, so its text is fixed.
  EXPECT_EQ(paired->linked_at, "2026-01-15T12:00:00+00:00");
  EXPECT_EQ(serialize_link_status(*paired).find("tok-1"), std::string::npos);

  w.with_state([](LiveState& s) {
    EXPECT_EQ(s.link->token, "tok-1");
    // Pairing marks the state dirty and drops what was sent, so the push loop sends the new link a
    // fresh state; one pairing from a new world gives generation 1.
    EXPECT_TRUE(s.dirty);
    EXPECT_FALSE(s.sent.has_value());
    EXPECT_EQ(s.push_failures, 0u);  // a new link files its failures anew
    EXPECT_EQ(s.link_generation, 1u);
  });
  EXPECT_EQ(get_lan_secret(*live->lan), std::nullopt);

  auto stored = parse_stored_link_text(w.read("link.json"));
  ASSERT_TRUE(stored.has_value());
  // The file keeps only the protected token: unprotecting it with the same secrets gives tok-1
  // back, while the raw text never contains it.
  EXPECT_EQ(unprotect_token(w.secrets, stored->token), "tok-1");
  EXPECT_EQ(stored->store, "Centro");
  EXPECT_EQ(stored->lan_secret, std::nullopt);
  EXPECT_EQ(w.read("link.json").find("tok-1"), std::string::npos);

  // The log names register, store, organisation; the summary below uses the reverse order.
  EXPECT_EQ(w.log_texts().back(),
            "INFO Vinculado con la tablet de Caja 1 · Centro · Abarrotes Luz");
  // The summary and wake flag are read under the support mutex, which guards them.
  std::lock_guard lock(w.support->mutex);
  EXPECT_EQ(w.support->config_summary["place"], "Abarrotes Luz · Centro · Caja 1");
  EXPECT_TRUE(w.support->wake);
}

TEST_F(Pairing, FailuresLeaveStateAndFileUntouched) {
  struct Case {
    ScriptedAnswer answer;
    std::string error;
  };
  const std::string offline =
      "No hay conexión con Mercavo. Revisa el internet de esta computadora e intenta de nuevo.";
  // Messages are passed through when present (on a 400, or as error on a 200 even beside a token);
  // a 409 without one gets a generic text; a 503, non-JSON or silence reads as offline; a missing,
  // non-string or non-object token is named as such.
  std::vector<Case> cases = {
      {ScriptedAnswer::json(R"({"message":"código vencido"})", 400), "código vencido"},
      {ScriptedAnswer::json(R"({"code":1})", 409), "error del servidor"},
      {ScriptedAnswer::json(R"({"message":"caído"})", 503), offline},
      {{.status = 200, .body = "<html>"}, offline},
      {ScriptedAnswer::silent(std::chrono::seconds(3)), offline},
      {ScriptedAnswer::json(R"({"error":"Código no encontrado","token":"t"})"),
       "Código no encontrado"},
      {ScriptedAnswer::json(R"({"token":5})"), "Mercavo no regresó el token"},
      {ScriptedAnswer::json(R"([1,2])"), "Mercavo no regresó el token"},
  };
  // Earlier content that no failure may overwrite.
  w.write("link.json", "antes");
  for (Case& c : cases) {
    w.server.answer("connector_link", c.answer);
    auto paired = pair_with_tablet(*live, "ABC123");
    ASSERT_FALSE(paired.has_value());
    EXPECT_EQ(paired.error(), c.error);
  }
  EXPECT_EQ(w.read("link.json"), "antes");
  w.with_state([](LiveState& s) { EXPECT_FALSE(s.link.has_value()); });
  // The last log line comes from the error-field case, so the two token cases after it add no log
  // line.
  EXPECT_EQ(w.log_texts().back(), "WARN Vincular con la tablet: Código no encontrado");
}

TEST_F(Pairing, BackendDownGivesTheOfflineText) {
  EngineWorld down;
  // The const_cast edits the services this support state was built with, pointing the backend at a
  // local address where a failed connection must give the same offline text as a 503.
  const_cast<SupportServices&>(down.support->services).backend.settings.base_url =
      "http://127.0.0.1:1";
  auto engine = down.engine();
  auto paired = pair_with_tablet(*engine, "ABC123");
  ASSERT_FALSE(paired.has_value());
  EXPECT_EQ(
      paired.error(),
      "No hay conexión con Mercavo. Revisa el internet de esta computadora e intenta de nuevo.");
}

TEST_F(Pairing, ErrorOfAnotherTypeAndMissingNamesStillPair) {
  // A null error is no refusal, and a name of another type reads as empty, leaving blank parts in
  // the log line.
  w.server.answer("connector_link", ScriptedAnswer::json(R"({"error":null,"token":"t2","org":7})"));
  auto paired = pair_with_tablet(*live, "ABC123");
  ASSERT_TRUE(paired.has_value());
  EXPECT_EQ(paired->org, "");
  EXPECT_EQ(w.log_texts().back(), "INFO Vinculado con la tablet de  ·  · ");
}

TEST_F(Pairing, AFailedProtectionRefusesThePairing) {
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  // Protection fails after the server answered, so the pairing is refused with neither file nor
  // link.
  w.secrets.fail_protect("sin llave de protección");
  auto paired = pair_with_tablet(*live, "ABC123");
  ASSERT_FALSE(paired.has_value());
  EXPECT_EQ(paired.error(),
            "No se pudo guardar el vínculo de forma segura en esta computadora (sin llave de "
            "protección). Intenta de nuevo.");
  EXPECT_FALSE(std::filesystem::exists(w.folder / "link.json"));
  EXPECT_FALSE(get_link_status(*live).linked);
}

TEST_F(Pairing, UnlinkForgetsTheLinkAndResolvesPushFailures) {
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  ASSERT_TRUE(pair_with_tablet(*live, "ABC123").has_value());
  // An open push-failure incident that unlinking must resolve.
  report_incident(*w.support, "TABLET_PUSH_FAILED", "t", "h", "r", {});
  w.with_state([](LiveState& s) {
    s.last_push_at = "11:59:00";
    s.push_failures = 6;
  });
  // The server's unlink call fails with 500, yet the local unlinking still completes.
  w.server.set_default(ScriptedAnswer::json("{}", 500));
  link_disconnect_body(*live);

  const auto unlinks = w.server.requests("connector_link_status");
  ASSERT_EQ(unlinks.size(), 1u);
  // The server is sent the plain token with p_unlink set.
  EXPECT_EQ(unlinks[0].body, R"({"p_token":"tok-1","p_unlink":true})");
  const LinkStatus status = get_link_status(*live);
  EXPECT_FALSE(status.linked);
  EXPECT_EQ(status.lost_reason, "connector_unlinked");
  // The last push time survives the unlink; token_storage empties with the link.
  EXPECT_EQ(status.last_push_at, "11:59:00");
  EXPECT_EQ(status.token_storage, "");
  EXPECT_FALSE(std::filesystem::exists(w.folder / "link.json"));
  EXPECT_EQ(w.with_state([](LiveState& s) { return s.push_failures; }), 0u);
  const auto log = w.log_texts();
  EXPECT_NE(std::find(log.begin(), log.end(), "WARN Desvinculado de la tablet: connector_unlinked"),
            log.end());
  EXPECT_TRUE(w.incidents().front().resolved_at.has_value());
}

TEST_F(Pairing, UnlinkWithoutALinkOnlyRecordsTheReason) {
  // Content this code did not write, which an unlink without a link must leave alone.
  w.write("link.json", "ajeno");
  const auto lines = w.log_texts().size();
  unlink_tablet(*live, "tablet_revoked");
  EXPECT_EQ(get_link_status(*live).lost_reason, "tablet_revoked");
  EXPECT_EQ(w.read("link.json"), "ajeno");
  EXPECT_EQ(w.log_texts().size(), lines);
}

// link.json is removed with the state free and the link already gone from it, and "unlinked" is
// reported only once the file is gone.
TEST(Unlinking, RemovesTheFileOutsideTheStateLockBeforeReportingUnlinked) {
  platform::FakeFiles files;
  platform::FakeEnvironment env;
  platform::FakeSecretProtection secrets;
  SupportServices services;
  services.files = &files;
  services.env = &env;
  services.secrets = &secrets;
  auto support = std::make_shared<SupportState>("/datos", services);
  auto live = std::make_shared<LiveShared>("/datos", support);
  StoredLink record;
  record.token = "dpapi:00";
  save_stored_link(*live, record);
  {
    std::lock_guard lock(live->mutex);
    live->state.link = LiveLink{"tok-1", record};
  }
  std::optional<bool> state_free, link_gone, status_waited;
  std::future<LinkStatus> status;
  // Runs inside the file removal: a second thread tries the state lock without blocking, then a
  // status query is started, and it must still be waiting after 50 ms.
  files.before_remove = [&](const std::filesystem::path&) {
    // Looked at from another thread, as the engine's loops and the commands would.
    auto look = std::async(std::launch::async, [&] {
      std::unique_lock lock(live->mutex, std::try_to_lock);
      state_free = lock.owns_lock();
      if (lock.owns_lock()) link_gone = !live->state.link.has_value();
    });
    // Waiting here ensures state_free and link_gone are set before the removal goes on.
    look.get();
    status = std::async(std::launch::async, [&] { return get_link_status(*live); });
    status_waited = status.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  };
  unlink_tablet(*live, "tablet_revoked");
  // get blocks until the removal has returned and the status query has finished.
  EXPECT_FALSE(status.get().linked);
  EXPECT_EQ(state_free, true);
  EXPECT_EQ(link_gone, true);
  EXPECT_EQ(status_waited, true);
  EXPECT_FALSE(files.get("/datos/link.json"));
  EXPECT_FALSE(get_link_status(*live).linked);
}

TEST_F(Pairing, AnAnswerAboutAnEarlierLinkNeverDropsANewOne) {
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  ASSERT_TRUE(pair_with_tablet(*live, "ABC123").has_value());
  const std::uint64_t old_generation = w.with_state([](LiveState& s) { return s.link_generation; });
  w.server.answer("connector_link",
                  ScriptedAnswer::json(R"({"token":"tok-2","device":"Tablet B"})"));
  ASSERT_TRUE(pair_with_tablet(*live, "XYZ789").has_value());

  // This unlink carries the first link's generation; pairing again moved past it, so the newer
  // link and its file stay.
  unlink_tablet(*live, "tablet_revoked", old_generation);
  const LinkStatus status = get_link_status(*live);
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.device, "Tablet B");
  EXPECT_TRUE(std::filesystem::exists(w.folder / "link.json"));
}

}  // namespace
}  // namespace mercavo
