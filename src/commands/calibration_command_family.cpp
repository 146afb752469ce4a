/*
 * Answers the calibration commands. The preview applies an optionally chosen total position to a
 * profile, runs layout detection over the rows the last calibration kept, and returns checks,
 * profile and reading as one JSON object. The calibration itself is packaged as background work
 * whose body yields a JSON value that is later turned into text. Both answers pass through
 * write_narrowed, which writes every float under the position members in 32-bit form.
 */
#include "commands/calibration_command_family.hpp"

#include <fmt/format.h>

#include "layout/calibration_check.hpp"
#include "layout/screen_layout.hpp"
#include "records/calibration_check_json.hpp"
#include "records/json_writer.hpp"
#include "records/layout_json.hpp"
#include "records/profile_json.hpp"

namespace mercavo {
namespace {

// Members whose every number is a 32-bit position.
bool holds_positions(std::string_view key) {
  return key == "learned" || key == "grid" || key == "total_candidates";
}

// The positions flag, once set by a member key, holds for everything nested under it: a float
// inside "grid"'s arrays is written with f32, one at the top level with f64.
void write_narrowed(JsonWriter& w, const JsonValue& v, bool positions) {
  switch (v.kind()) {
    case JsonValue::Kind::Float:
      // The value was widened from 32 bits, so narrowing it again is exact.
      if (positions) {
        w.f32(static_cast<float>(v.as_f64()));
      } else {
        w.f64(v.as_f64());
      }
      return;
    case JsonValue::Kind::Array:
      w.begin_array();
      for (const JsonValue& item : v.items()) write_narrowed(w, item, positions);
      w.end_array();
      return;
    case JsonValue::Kind::Object:
      w.begin_object();
      for (const JsonMember& m : v.members()) {
        w.key(m.key);
        write_narrowed(w, m.value, positions || holds_positions(m.key));
      }
      w.end_object();
      return;
    default:
      // Strings, integers, booleans and null are written unchanged.
      v.write(w);
  }
}

}  // namespace

std::string calibration_answer_text(const JsonValue& answer) {
  JsonWriter w(JsonStyle::Compact, 4096);
  write_narrowed(w, answer, false);
  return w.take();
}

CommandResult run_calibrate_preview(const CommandArgs& args, const CommandContext& context) {
  auto profile = args.parse_profile("profile");
  if (!profile) return std::unexpected(profile.error());
  // Each optional number is an expected of an optional: the error means a bad argument, and an
  // empty inner value means the argument was not given.
  auto fx = args.optional_number("fx");
  if (!fx) return std::unexpected(fx.error());
  auto fy = args.optional_number("fy");
  if (!fy) return std::unexpected(fy.error());
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());

  GridProfile& p = *profile;
  // Both coordinates must be given; with only one of them the profile is used unchanged.
  if (*fx && *fy) {
    // A total chosen on the picture: a profile without a layout gets one with every position at
    // zero or absent, and the total becomes required.
    if (!p.learned) p.learned = Learned{};
    p.learned->total_at = std::pair(**fx, **fy);
    p.require_total = true;
  }

  std::optional<LayoutRead> read;
  {
    LiveShared& engine = **live;
    std::lock_guard lock(engine.mutex);
    const auto& rows = engine.state.calibration_rows;
    // Without rows kept by a calibration there is nothing to detect on, so the preview fails
    // instead of answering with an empty reading.
    if (!rows) return std::unexpected(std::string("Primero calibra con una venta."));
    // Held for the whole detection: the reading loop may not replace the text meanwhile.
    read = detect_screen_layout(rows->items, p, ImageSize{rows->width, rows->height});
  }
  const CalibrationCheck checks =
      check_calibration(read ? std::optional<Cart>(read->cart) : std::nullopt);

  JsonValue answer = JsonValue::object();
  answer.set("checks", calibration_check_to_json(checks));
  answer.set("profile", grid_profile_to_json(p));
  answer.set("read", layout_read_to_json(read));
  return calibration_answer_text(answer);
}

std::expected<BackgroundWork, std::string> prepare_calibrate(const CommandArgs& args,
                                                             const CommandContext& context) {
  auto program = args.optional_text("program");
  if (!program) return std::unexpected(program.error());
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  BackgroundWork work;
  work.limit = context.services.limits.calibrate;
  // The limit is shown in whole seconds, truncated: the calibrate limit of 75 000 + 15 000 ms
  // reads as 90 s.
  work.time_out_text = fmt::format("La calibración no terminó en {} s. Vuelve a intentarlo.",
                                   work.limit.count() / 1000);
  // The outer function runs the blocking body with the live state moved into it, which is why it
  // is mutable; the function it returns only turns the value into answer text or its error.
  work.body = [body = context.services.bodies.calibrate, program = std::move(*program),
               live = std::move(*live)]() mutable -> std::function<CommandResult()> {
    auto value = body(program, std::move(live));
    return [value = std::move(value)]() -> CommandResult {
      if (!value) return std::unexpected(value.error());
      return calibration_answer_text(*value);
    };
  };
  // Every body failure is answered with the given text alone, whatever its BodyFailure kind.
  work.failed = [](const std::string& text, BodyFailure) -> CommandResult {
    return std::unexpected(text);
  };
  return work;
}

}  // namespace mercavo
