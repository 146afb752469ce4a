// The dispatcher's entry: which names are commands, how arguments are taken from the argument
// object (missing, wrong form, null, bytes, extra members) and that every call gets one answer.

#include <gtest/gtest.h>

#include "command_world.hpp"
#include "commands/command_args.hpp"
#include "commands/command_names.hpp"

namespace mercavo {
namespace {

using testing::Answer;
using testing::CommandWorld;
using testing::KeptAnswer;

// Each of the 23 entries must be found by its own name with the same id, and 11 of them are
// background commands. Lookup is exact: the name with a trailing space, or with its last character
// dropped ("calibrate_preview" becomes "calibrate_previe"), must find nothing.
TEST(CommandNames, EveryNameIsFoundAndOnlyExactly) {
  // The table's size is pinned here and the background count at the end, so adding or removing a
  // command means updating both numbers.
  ASSERT_EQ(all_commands().size(), 23u);
  std::size_t background = 0;
  for (const CommandInfo& c : all_commands()) {
    const CommandInfo* found = find_command(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->id, c.id);
    if (c.background) ++background;
    EXPECT_EQ(find_command(std::string(c.name) + " "), nullptr) << c.name;
    // This assumes no command name equals another command's name minus its last character; such a
    // pair would make this check fail.
    EXPECT_EQ(find_command(c.name.substr(0, c.name.size() - 1)), nullptr) << c.name;
  }
  // 11 of the 23 commands are marked background, so 12 are not.
  EXPECT_EQ(background, 11u);
}

TEST(CommandNames, NamesThatAreNotCommands) {
  // Near misses: other letter case, surrounding spaces, one character short or long, a hyphen for
  // the underscore, the empty name, and prefixes of real names.
  const std::string names[] = {"Live_snapshot",
                               "LIVE_SNAPSHOT",
                               "live_snapshot ",
                               " live_snapshot",
                               "live_snapsho",
                               "live_snapshotx",
                               "",
                               "calibrat",
                               "calibrate_previe",
                               "calibrate_previews",
                               "live-snapshot",
                               std::string("live_snapshot\0", 14)};
  for (const std::string& name : names) EXPECT_EQ(find_command(name), nullptr) << name;
}

// An unknown name makes handle_invoke return false and leave the call as it was, with its name and
// answer channel intact. Only deliver answers it, with "Command <name> not found", exactly once.
TEST(Dispatcher, AnUnknownNameIsLeftUntouchedAndDeliverAnswersNotFound) {
  CommandWorld w;
  // Each literal is copied into a std::string so it can be compared with call.name and joined into
  // the expected text.
  for (const std::string name : {"live_Snapshot", "live_snapshot ", "live_snap", "calibrat",
                                 "support_incidentss", "abrir"}) {
    auto answer = std::make_shared<Answer>();
    // KeptAnswer writes into the shared Answer, so the test can still read the reply after the
    // call has been moved into deliver.
    CommandCall call{name, std::string("{}"), std::make_unique<KeptAnswer>(answer)};
    EXPECT_FALSE(w.commands().handle_invoke(call)) << name;
    EXPECT_EQ(call.name, name);
    // A refused call must still own its channel; otherwise deliver would have nowhere to send the
    // not-found answer.
    ASSERT_NE(call.answer, nullptr) << "the call keeps its answer channel";
    EXPECT_FALSE(answer->answered());

    w.commands().deliver(std::move(call));
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->failure(), "Command " + name + " not found");
    // A count of 1 shows that neither handle_invoke nor deliver answered twice.
    EXPECT_EQ(answer->count(), 1);
  }
}

// Each command's arguments: what is missing, of the wrong form, or sent as bytes fails with the
// exact text, before anything runs or is logged.
struct ArgumentCase {
  // Name of the command to invoke.
  std::string command;
  // Raw JSON text sent as the argument object.
  std::string payload;
  // Exact failure text, shaped "invalid args `<key>` for command `<command>`: <reason>".
  std::string expected;
};

// The duplicate cases show that duplicate members are caught inside the profile, inside its nested
// learned object, and in the eleventh element of the profile's array form. An array of 12 elements
// is refused as too long.
TEST(Dispatcher, ArgumentFailuresHaveTheExactText) {
  const ArgumentCase cases[] = {
      {"support_log", R"({"level":"INFO"})",
       "invalid args `text` for command `support_log`: command support_log missing required key "
       "text"},
      {"support_log", R"({"text":"hola"})",
       "invalid args `level` for command `support_log`: command support_log missing required "
       "key level"},
      {"support_log", R"({"level":5,"text":"hola"})",
       "invalid args `level` for command `support_log`: invalid type: integer `5`, expected a "
       "string"},
      {"support_log", R"({"level":null,"text":"x"})",
       "invalid args `level` for command `support_log`: invalid type: null, expected a string"},
      {"support_fail", R"({"code":"X","title":"t","human":"h","reason":"r","context":{"a":5}})",
       "invalid args `context` for command `support_fail`: invalid type: integer `5`, expected a "
       "string"},
      {"support_fail", R"({"code":"X","title":"t","human":"h","reason":"r","context":["a"]})",
       "invalid args `context` for command `support_fail`: invalid type: sequence, expected a "
       "map"},
      {"support_fail", R"({"code":"X","title":"t","human":"h","reason":"r"})",
       "invalid args `context` for command `support_fail`: command support_fail missing "
       "required key context"},
      {"support_fail", R"({"code":"X","title":"t","reason":"r","context":{}})",
       "invalid args `human` for command `support_fail`: command support_fail missing required "
       "key human"},
      {"support_resolve", R"({"code":true})",
       "invalid args `code` for command `support_resolve`: invalid type: boolean `true`, "
       "expected a string"},
      {"save_config", R"({})",
       "invalid args `config` for command `save_config`: command save_config missing required "
       "key config"},
      {"calibrate_preview", R"({})",
       "invalid args `profile` for command `calibrate_preview`: command calibrate_preview "
       "missing required key profile"},
      {"calibrate_preview", R"({"profile":"generic"})",
       "invalid args `profile` for command `calibrate_preview`: invalid type: string "
       "\"generic\", expected struct GridProfile"},
      {"calibrate_preview", R"({"profile":{},"fx":"1"})",
       "invalid args `fx` for command `calibrate_preview`: invalid type: string \"1\", expected "
       "f32"},
      {"calibrate_preview", R"({"profile":{},"fx":0.5,"fy":[1]})",
       "invalid args `fy` for command `calibrate_preview`: invalid type: sequence, expected f32"},
      {"calibrate_preview", R"({"profile":{"name":"a","name":"b"}})",
       "invalid args `profile` for command `calibrate_preview`: duplicate field `name`"},
      {"calibrate_preview", R"({"profile":{"learned":{"header_y":1,"header_y":2}}})",
       "invalid args `profile` for command `calibrate_preview`: duplicate field `header_y`"},
      {"calibrate_preview",
       R"({"profile":["g",[],[],[],[],[],[],false,false,false,{"desc_x":1,"desc_x":1}]})",
       "invalid args `profile` for command `calibrate_preview`: duplicate field `desc_x`"},
      {"calibrate_preview", R"({"profile":["g",[],[],[],[],[],[],false,false,false,null,1]})",
       "invalid args `profile` for command `calibrate_preview`: invalid length 12, expected "
       "fewer elements in array"},
      {"calibrate_preview", R"({"profile":{"two_line":"si"}})",
       "invalid args `profile` for command `calibrate_preview`: invalid type: string \"si\", "
       "expected a boolean"},
      // Background commands: their task answers the same texts.
      {"spool_report", R"({})",
       "invalid args `printer` for command `spool_report`: command spool_report missing "
       "required key printer"},
      {"diagnose_program", R"({"programa":"sicar"})",
       "invalid args `program` for command `diagnose_program`: command diagnose_program missing "
       "required key program"},
      {"print_test", R"({"printer":7})",
       "invalid args `printer` for command `print_test`: invalid type: integer `7`, expected a "
       "string"},
      {"link_connect", R"({"code":["ABC123"]})",
       "invalid args `code` for command `link_connect`: invalid type: sequence, expected a "
       "string"},
      {"save_capture", R"({"program":5})",
       "invalid args `program` for command `save_capture`: invalid type: integer `5`, expected "
       "a string"},
      {"calibrate", R"({"program":{"value":"sicar"}})",
       "invalid args `program` for command `calibrate`: invalid type: map, expected a string"},
      {"ticket_probe", R"({"program":"sicar"})",
       "invalid args `printer` for command `ticket_probe`: command ticket_probe missing required "
       "key printer"},
      {"ticket_probe", R"({"printer":"Caja","program":1.5})",
       "invalid args `program` for command `ticket_probe`: invalid type: floating point `1.5`, "
       "expected a string"},
  };
  CommandWorld w;
  // The number of log lines is taken before any case runs, so the check at the end sees exactly
  // what the failing calls added.
  const std::size_t log_lines = log_tail(*w.support).size();
  for (const ArgumentCase& c : cases) {
    auto answer = w.answer_of(c.command, c.payload);
    // Payload and command are streamed into the message so a mismatch names its case.
    EXPECT_EQ(answer->failure(), c.expected) << c.command << " " << c.payload;
    EXPECT_EQ(answer->count(), 1);
  }
  // A failed argument check answers the call but writes no log line and records no incident.
  EXPECT_EQ(log_tail(*w.support).size(), log_lines) << "no argument failure is logged";
  EXPECT_TRUE(w.incidents().empty());
}

// A bytes payload has no members, so the call fails on its first declared key (level for
// support_log, printer for ticket_probe) with the bytes-specific text.
TEST(Dispatcher, ABytesPayloadFailsTheFirstArgumentOnly) {
  CommandWorld w;
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(w.call_bytes("support_log", bytes)->failure(),
            "invalid args `level` for command `support_log`: command support_log expected a "
            "value for key level but the IPC call used a bytes payload");
  auto probe = w.call_bytes("ticket_probe", bytes);
  // ticket_probe runs in the background, so the test waits for its task to answer before reading
  // the failure.
  ASSERT_TRUE(probe->wait());
  EXPECT_EQ(probe->failure(),
            "invalid args `printer` for command `ticket_probe`: command ticket_probe expected a "
            "value for key printer but the IPC call used a bytes payload");
  // A command without arguments runs whatever the payload.
  auto incidents = w.call_bytes("support_incidents", bytes);
  // support_incidents takes no arguments, so the bytes are never read; it answers the empty
  // incident list.
  EXPECT_EQ(incidents->json(), nlohmann::json::array());
}

TEST(Dispatcher, ExtraMembersAreIgnoredAndNullOptionalsAreNone) {
  CommandWorld w;
  // save_capture with null, and without the member: both mean no program (the body gets none).
  std::vector<std::optional<std::string>> seen;
  std::mutex seen_mutex;
  // The body records the program it received and always fails with a fixed text. Every answer is
  // therefore that text, and seen shows what the argument reader produced.
  w.services.bodies.save_capture =
      [&](const std::optional<std::string>& program,
          std::shared_ptr<LiveShared>) -> std::expected<std::string, std::string> {
    // The body runs on the dispatcher's background thread, so the vector is guarded against the
    // test thread's reads.
    std::lock_guard lock(seen_mutex);
    seen.push_back(program);
    return std::unexpected(std::string("Primero elige el programa de venta."));
  };
  // The unknown "extra" array is skipped; the call still logs "WARN hola" and answers null.
  auto logged = w.answer_of("support_log", R"({"level":"WARN","text":"hola","extra":[1,2]})");
  EXPECT_EQ(logged->json(), nullptr);
  EXPECT_EQ(w.log_texts().back(), "WARN hola");
  // The cases are an explicit null, an absent member, and a present value next to an unknown
  // member "x".
  for (const char* payload : {R"({"program":null})", R"({})", R"({"program":"sicar","x":1})"}) {
    auto answer = w.call("save_capture", payload);
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->failure(), "Primero elige el programa de venta.");
  }
  // Each answer was awaited above, so all three body calls have run; the lock orders these reads
  // after the body's writes.
  std::lock_guard lock(seen_mutex);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::nullopt);
  EXPECT_EQ(seen[1], std::nullopt);
  // The extra "x" did not stop "program" from being read.
  EXPECT_EQ(seen[2], "sicar");
}

TEST(Dispatcher, APayloadThatIsNotAnObjectHasNoMembers) {
  CommandWorld w;
  // A JSON array is valid text but not an object, so it has no "code" member and fails as a
  // missing key.
  EXPECT_EQ(w.answer_of("support_resolve", "[1,2]")->failure(),
            "invalid args `code` for command `support_resolve`: command support_resolve missing "
            "required key code");
  // Text that is not JSON at all fails with the reader's reason.
  const std::string broken = w.answer_of("support_resolve", "{\"code\":")->failure();
  // Only the prefix is checked, since the rest is the JSON reader's own message.
  EXPECT_TRUE(broken.starts_with("invalid args `code` for command `support_resolve`: ")) << broken;
  // link_status takes no arguments, so even non-JSON text runs it, and it answers unlinked.
  EXPECT_EQ(w.answer_of("link_status", "nada")->json()["linked"], false);
}

TEST(Dispatcher, AStateTheSetupDidNotRegisterFailsTheCall) {
  CommandWorld w;
  // Clearing these states makes the dispatcher find no registered state for the field a command
  // needs.
  w.states.live = nullptr;
  w.states.support = nullptr;
  EXPECT_EQ(w.answer_of("link_status")->failure(),
            "state not managed for field `live` on command `link_status`");
  EXPECT_EQ(w.answer_of("support_log", R"({"level":"INFO","text":"x"})")->failure(),
            "state not managed for field `support` on command `support_log`");
  // Arguments are taken before the states.
  EXPECT_EQ(w.answer_of("support_log", R"({"level":"INFO"})")->failure(),
            "invalid args `text` for command `support_log`: command support_log missing required "
            "key text");
}

TEST(CommandArgs, DuplicatesOutsideTheProfileDoNotCount) {
  // The argument object and the profile's lists may repeat what they like; the last
  // "profile" member is the one read.
  EXPECT_EQ(find_duplicate_profile_member(R"({"profile":{"name":"a"},"profile":{"qty_kw":[]}})",
                                          "profile"),
            std::nullopt);
  // The duplicate "name" is in the first profile, which is not the one read, so nothing is found.
  EXPECT_EQ(find_duplicate_profile_member(
                R"({"profile":{"name":"a","name":"b"},"profile":{"name":"c"}})", "profile"),
            std::nullopt);
  // The last profile holds the duplicate, so its member name is reported in the dispatcher's
  // wording.
  EXPECT_EQ(find_duplicate_profile_member(
                R"({"profile":{"name":"c"},"profile":{"name":"a","name":"b"}})", "profile"),
            "duplicate field `name`");
  // Duplicates in a member other than "profile" are ignored.
  EXPECT_EQ(find_duplicate_profile_member(R"({"x":{"name":1,"name":2},"profile":{}})", "profile"),
            std::nullopt);
  // Repeats in the learned object's lists, and duplicate keys in objects inside the profile's
  // lists such as stop_kw, are not reported.
  EXPECT_EQ(
      find_duplicate_profile_member(
          R"({"profile":{"learned":{"total_at":[1,2]},"stop_kw":[{"a":1,"a":2}]}})", "profile"),
      std::nullopt);
  // In array form the learned layout is the eleventh element.
  EXPECT_EQ(find_duplicate_profile_member(R"({"profile":[{"a":1,"a":1}]})", "profile"),
            std::nullopt);
}

}  // namespace
}  // namespace mercavo
