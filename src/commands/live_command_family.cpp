/*
 * Serves the live engine's commands. Link status, the last window read and starting a test sale
 * run on the calling thread, and each one first takes the shared live state, refusing the call
 * when it is absent. The snapshot copies the last read under the live mutex and writes the JSON
 * after releasing it. Pairing and unpairing are prepared as background work: the live handle is
 * moved into the body, and the returned closure turns the body's outcome into the answer. A crash
 * or a time-out of either one goes through `text_of_failure`.
 */
#include "commands/live_command_family.hpp"

#include <fmt/format.h>

#include "live/link_status.hpp"
#include "live/test_sale.hpp"
#include "records/json_writer.hpp"
#include "records/window_read_json.hpp"

namespace mercavo {
namespace {

// The stored read without the picture a capture-only read keeps (no live read has one, and it
// is no part of the answer).
WindowRead copy_without_frame(const WindowRead& read) {
  // Copies the fields one by one and leaves out the frame. A field added to `WindowRead` and not
  // listed here stays at its default value in every snapshot.
  WindowRead copy;
  copy.at = read.at;
  copy.program = read.program;
  copy.window = read.window;
  copy.method = read.method;
  copy.read_ms = read.read_ms;
  copy.error = read.error;
  copy.raw = read.raw;
  copy.rows = read.rows;
  copy.cart = read.cart;
  copy.printer_jobs = read.printer_jobs;
  copy.capture = read.capture;
  copy.last_ticket = read.last_ticket;
  copy.paused = read.paused;
  copy.payment_hint = read.payment_hint;
  copy.overlays = read.overlays;
  copy.grid = read.grid;
  copy.foreground = read.foreground;
  copy.shown = read.shown;
  copy.partial = read.partial;
  copy.unchanged = read.unchanged;
  return copy;
}

}  // namespace

CommandResult run_link_status(const CommandArgs& args, const CommandContext& context) {
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  // Reads the link status and answers with its serialised form.
  return serialize_link_status(get_link_status(**live));
}

CommandResult run_live_snapshot(const CommandArgs& args, const CommandContext& context) {
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  WindowRead read;
  {
    // The lock is held only for the copy, so the JSON writing below never delays the reading loop.
    std::lock_guard lock((*live)->mutex);
    read = copy_without_frame((*live)->state.last_read);
  }
  // Written with the lock released: the reading loop never waits for the text.
  JsonWriter writer(JsonStyle::Compact, 4096);
  write_window_read_compact_json(read, writer);
  return writer.take();
}

CommandResult run_live_test_sale(const CommandArgs& args, const CommandContext& context) {
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  // The answer is null once the sale has started; the sale's own outcome is not part of this
  // answer.
  auto started = start_test_sale(*live, /*inline_run=*/false);
  if (!started) return std::unexpected(started.error());
  return std::string(kJsonNull);
}

std::expected<BackgroundWork, std::string> prepare_link_connect(const CommandArgs& args,
                                                                const CommandContext& context) {
  // The code argument is checked before the live state is taken, so a bad argument is reported
  // first.
  auto code = args.text("code");
  if (!code) return std::unexpected(code.error());
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  BackgroundWork work;
  work.limit = context.services.limits.link_connect;
  work.time_out_text = fmt::format(
      "Mercavo no contestó en {} s. Revisa el internet de esta computadora e intenta de nuevo.",
      work.limit.count() / 1000);
  // The lambda is mutable because the live handle is moved out of its capture when the body runs.
  work.body = [body = context.services.bodies.link_connect, code = std::move(*code),
               live = std::move(*live)]() mutable -> std::function<CommandResult()> {
    auto status = body(code, std::move(live));
    return [status = std::move(status)]() -> CommandResult {
      if (!status) return std::unexpected(status.error());
      return serialize_link_status(*status);
    };
  };
  // A crash and a time-out both become the answer through `text_of_failure`.
  work.failed = text_of_failure;
  return work;
}

std::expected<BackgroundWork, std::string> prepare_link_disconnect(const CommandArgs& args,
                                                                   const CommandContext& context) {
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  BackgroundWork work;
  work.limit = context.services.limits.link_disconnect;
  work.time_out_text = fmt::format("No se terminó de desvincular en {} s. Vuelve a intentarlo.",
                                   work.limit.count() / 1000);
  work.body = [body = context.services.bodies.link_disconnect,
               live = std::move(*live)]() mutable -> std::function<CommandResult()> {
    // The body's return value, if any, is not used; a disconnect that returns answers null.
    body(std::move(live));
    return []() -> CommandResult { return std::string(kJsonNull); };
  };
  work.failed = text_of_failure;
  return work;
}

}  // namespace mercavo
