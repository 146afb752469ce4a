/*
 * Runs the support commands on the event loop against the shared support state. Each handler reads
 * its arguments in a fixed order and returns the first argument error before it takes the support
 * state from the context, so a bad argument never reaches that state. Log and resolve answer JSON
 * null. Fail, incidents and info answer JSON built from the store.
 */
#include "commands/support_command_family.hpp"

#include "base/text.hpp"
#include "records/json_value.hpp"
#include "support/incidents.hpp"
#include "support/support_commands.hpp"

namespace mercavo {

CommandResult run_support_log(const CommandArgs& args, const CommandContext& context) {
  auto level = args.text("level");
  if (!level) return std::unexpected(level.error());
  auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  support_log(**support, *level, *text);
  return std::string(kJsonNull);
}

CommandResult run_support_fail(const CommandArgs& args, const CommandContext& context) {
  auto code = args.text("code");
  if (!code) return std::unexpected(code.error());
  auto title = args.text("title");
  if (!title) return std::unexpected(title.error());
  auto human = args.text("human");
  if (!human) return std::unexpected(human.error());
  auto reason = args.text("reason");
  if (!reason) return std::unexpected(reason.error());
  auto context_map = args.text_map("context");
  if (!context_map) return std::unexpected(context_map.error());
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  // The context map is moved into the incident. An error from support_fail is passed back
  // unchanged; on success the filed incident is turned into the reply JSON.
  auto incident = support_fail(**support, *code, *title, *human, *reason, std::move(*context_map));
  if (!incident) return std::unexpected(incident.error());
  return support_fail_json(*incident);
}

CommandResult run_support_resolve(const CommandArgs& args, const CommandContext& context) {
  auto code = args.text("code");
  if (!code) return std::unexpected(code.error());
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  // resolve_incident gives nothing to check, so the reply is JSON null whatever it did with the
  // code.
  resolve_incident(**support, *code);
  return std::string(kJsonNull);
}

CommandResult run_support_incidents(const CommandArgs& args, const CommandContext& context) {
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  return support_incidents_json(**support);
}

CommandResult run_support_info(const CommandArgs& args, const CommandContext& context) {
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  SupportState& store = **support;
  JsonValue info = JsonValue::object();
  {
    // All three fields are read under the store's mutex, so they come from one moment; the JSON is
    // serialized after the lock is released.
    std::lock_guard lock(store.mutex);
    // Only the first 8 code points of the install id are reported. The logs path is made valid
    // UTF-8 because a native path need not be.
    put_text_field(info, "install", first_code_points(store.install_id, 8));
    put_text_field(info, "logs", to_valid_utf8((store.data_folder / "logs").native()));
    put_text_field(info, "server", store.services.backend.settings.base_url);
  }
  return info.to_compact();
}

}  // namespace mercavo
