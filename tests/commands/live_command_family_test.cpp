// The live engine's commands through the dispatcher: link status, the last window read, the test
// sale, and pairing and unpairing against the loopback backend.

#include <gtest/gtest.h>

#include "command_world.hpp"
#include "live/test_sale.hpp"
#include "records/json_writer.hpp"
#include "records/window_read_json.hpp"
#include "support_files/window_read_fixture.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;
using testing::ScriptedAnswer;

// Canned backend reply to connector_link. Its token "tok-1" must never show up in a command's
// answer.
constexpr std::string_view kLinkAnswer =
    R"({"token":"tok-1","org":"Abarrotes Luz","store":"Centro","register":"Caja 1","device":"Tablet A"})";

// An unlinked engine answers with empty strings, nulls and false in a fixed member order, ending
// with the lan object.
TEST(LinkStatus, UnlinkedWithTheChannelsInTheRecordsOrder) {
  CommandWorld w;
  auto answer = w.answer_of("link_status");
  const std::vector<std::string> order = {"linked",
                                          "org",
                                          "store",
                                          "register",
                                          "device",
                                          "linked_at",
                                          "lost_reason",
                                          "last_push_at",
                                          "last_push_error",
                                          "tablet_last_seen_ms",
                                          "sent",
                                          "test_running",
                                          "token_storage",
                                          "lan"};
  // top_level_keys keeps the text's order, so this compares serialization order and not just
  // membership.
  EXPECT_EQ(testing::top_level_keys(answer->text), order);
  EXPECT_TRUE(answer->text.starts_with(
      R"({"linked":false,"org":"","store":"","register":"","device":"","linked_at":"",)"
      R"("lost_reason":null,"last_push_at":null,"last_push_error":null,)"
      R"("tablet_last_seen_ms":null,"sent":null,"test_running":false,"token_storage":"","lan":{)"))
      << answer->text;
  // The command's text must match the serializer applied directly to the engine's link status.
  EXPECT_EQ(answer->text, serialize_link_status(get_link_status(*w.live)));
}

TEST(LiveSnapshot, TheStoredReadInTheRecordsOrder) {
  CommandWorld w;
  // Before the reading loop stored any read: the engine's first read, with an empty time.
  const json first = w.answer_of("live_snapshot")->json();
  EXPECT_EQ(first["at"], "");
  EXPECT_EQ(first["last_ticket"], nullptr);

  WindowRead read = fixtures::full_window_read();
  // A 2×2 BGRA frame takes 2·2·4 = 16 bytes.
  read.capture_frame = CaptureFrame{BgraImage{std::vector<std::uint8_t>(16, 1), 2, 2}, {}};
  // with_state writes the read into the live state, as the reading loop would.
  w.with_state([&](LiveState& s) { s.last_read = read; });
  auto answer = w.answer_of("live_snapshot");
  JsonWriter expected(JsonStyle::Compact);
  // The expected text comes from the same compact writer, so the command must add or drop nothing.
  write_window_read_compact_json(read, expected);
  EXPECT_EQ(answer->text, expected.text());
  EXPECT_EQ(
      testing::top_level_keys(answer->text),
      (std::vector<std::string>{"at",      "program",     "window", "method",       "read_ms",
                                "error",   "raw",         "rows",   "cart",         "printer_jobs",
                                "capture", "last_ticket", "paused", "payment_hint", "overlays",
                                "grid",    "foreground",  "shown",  "partial",      "unchanged"}));
  const json parsed = answer->json();
  EXPECT_EQ(parsed["rows"].size(), 40u);
  EXPECT_EQ(parsed["cart"]["items"].size(), 40u);
  EXPECT_EQ(parsed["last_ticket"]["job_id"], 17);
  // Comparing with a parsed 1000.1 makes both sides go through the same number conversion.
  EXPECT_EQ(parsed["grid"]["price_x"], json::parse("1000.1"));
  EXPECT_EQ(parsed["window"], "SICAR Punto de Venta - Venta \"Caja 1\"");
}

// A test sale needs a link, and a second one is refused while the first is still running.
TEST(LiveTestSale, RefusedWithoutALinkAndWhileOneRuns) {
  CommandWorld w;
  EXPECT_EQ(w.answer_of("live_test_sale")->failure(),
            "Primero vincula la tablet (código de 6 caracteres).");

  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  // The code is sent lower-case with a hyphen; the pairing test below shows it reaching the
  // backend as "AB12CD".
  auto linked = w.call("link_connect", R"({"code":"ab-12cd"})");
  ASSERT_TRUE(linked->wait());
  ASSERT_EQ(linked->json()["linked"], true);
  // The pairing's time limit was let go: once the timer has left the clock, the sale below is
  // the only thread that waits on it.
  ASSERT_TRUE(CommandWorld::eventually([&] { return w.clock.sleepers() == 0; }));

  // The sale starts at once, answers null and sets test_running, which link_status also reports.
  EXPECT_EQ(w.answer_of("live_test_sale")->json(), nullptr);
  EXPECT_TRUE(w.live->test_running.load());
  EXPECT_EQ(w.answer_of("link_status")->json()["test_running"], true);
  EXPECT_EQ(w.answer_of("live_test_sale")->failure(), "Ya hay una venta de prueba en curso.");
  // No push loop acknowledges the sale: it gives up after its wait on virtual time. Time moves
  // only while the sale waits on the clock, never while its thread has yet to get there.
  for (int i = 0; i < 400 && w.live->test_running.load(); ++i) {
    ASSERT_TRUE(CommandWorld::eventually(
        [&] { return !w.live->test_running.load() || w.clock.sleepers() >= 1; }));
    if (!w.live->test_running.load()) break;
    w.clock.advance(std::chrono::milliseconds(100));
    // A short real sleep lets the woken sale thread run before the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(w.live->test_running.load());
}

TEST(LinkCommands, PairAndUnpairThroughTheBackend) {
  CommandWorld w;
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  // The unknown "extra" member is ignored.
  auto paired = w.call("link_connect", R"({"code":"ab-12cd","extra":true})");
  ASSERT_TRUE(paired->wait());
  const json status = paired->json();
  EXPECT_EQ(status["linked"], true);
  EXPECT_EQ(status["register"], "Caja 1");
  EXPECT_EQ(status["token_storage"], "DPAPI");
  // The answer is the link status, which leaves the token out.
  EXPECT_EQ(paired->text.find("tok-1"), std::string::npos);
  EXPECT_EQ(testing::top_level_keys(paired->text).front(), "linked");
  const auto requests = w.server.requests("connector_link");
  ASSERT_EQ(requests.size(), 1u);
  // The code is upper-cased and its hyphen removed before it is sent: "ab-12cd" becomes "AB12CD".
  EXPECT_EQ(json::parse(requests[0].body)["p_code"], "AB12CD");
  // A successful pairing stores the link in link.json under the data directory.
  EXPECT_TRUE(std::filesystem::exists(w.data_dir / "link.json"));

  // Unpairing posts p_unlink to connector_link_status, deletes link.json, answers null and leaves
  // "connector_unlinked" as the lost reason.
  auto unpaired = w.call("link_disconnect");
  ASSERT_TRUE(unpaired->wait());
  EXPECT_EQ(unpaired->json(), nullptr);
  const auto unlink = w.server.requests("connector_link_status");
  ASSERT_EQ(unlink.size(), 1u);
  EXPECT_EQ(json::parse(unlink[0].body)["p_unlink"], true);
  EXPECT_FALSE(std::filesystem::exists(w.data_dir / "link.json"));
  const json after = w.answer_of("link_status")->json();
  EXPECT_EQ(after["linked"], false);
  EXPECT_EQ(after["lost_reason"], "connector_unlinked");
}

TEST(LinkCommands, PairingFailuresAndAnUnreachableBackend) {
  CommandWorld w;
  // A 5-character code fails with the six-character hint.
  auto short_code = w.call("link_connect", R"({"code":"ABC12"})");
  ASSERT_TRUE(short_code->wait());
  EXPECT_EQ(short_code->failure(), "El código tiene 6 caracteres. Revísalo en la tablet.");

  // An "error" member in the backend's JSON reply becomes the failure text as it stands.
  w.server.answer("connector_link", ScriptedAnswer::json(R"({"error":"Código vencido"})"));
  auto refused = w.call("link_connect", R"({"code":"ABC123"})");
  ASSERT_TRUE(refused->wait());
  EXPECT_EQ(refused->failure(), "Código vencido");

  // Unlinking answers null even when the backend cannot be reached; the link is gone anyway.
  w.server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
  auto linked = w.call("link_connect", R"({"code":"ABC123"})");
  ASSERT_TRUE(linked->wait());
  ASSERT_EQ(linked->json()["linked"], true);
  // From here every unscripted endpoint answers 503 with non-JSON text.
  w.server.set_default(ScriptedAnswer::json("no es json", 503));
  auto unpaired = w.call("link_disconnect");
  ASSERT_TRUE(unpaired->wait());
  EXPECT_EQ(unpaired->json(), nullptr);
  // The unlink request was still sent once, and the local link is dropped regardless of the reply.
  EXPECT_EQ(w.server.requests("connector_link_status").size(), 1u);
  EXPECT_EQ(w.answer_of("link_status")->json()["linked"], false);
}

}  // namespace
}  // namespace mercavo
