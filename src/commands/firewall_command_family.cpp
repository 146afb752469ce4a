#include "commands/firewall_command_family.hpp"

#include <fmt/format.h>

namespace mercavo {

std::expected<BackgroundWork, std::string> prepare_firewall_status(const CommandArgs&,
                                                                   const CommandContext& context) {
  BackgroundWork work;
  work.limit = context.services.limits.firewall_status;
  work.time_out_text =
      fmt::format("El firewall del sistema no contestó en {} s.", work.limit.count() / 1000);
  work.body = [body = context.services.bodies.firewall_status]() -> std::function<CommandResult()> {
    const bool open = body();
    return [open]() -> CommandResult { return std::string(open ? "true" : "false"); };
  };
  work.failed = [](const std::string& text, BodyFailure failure) -> CommandResult {
    // A crash reads as a missing rule; a hung tool is said so.
    if (failure == BodyFailure::Crashed) return std::string("false");
    return std::unexpected(text);
  };
  return work;
}

std::expected<BackgroundWork, std::string> prepare_firewall_allow(const CommandArgs& args,
                                                                  const CommandContext& context) {
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  BackgroundWork work;
  work.limit = context.services.limits.firewall_allow;
  work.time_out_text =
      fmt::format("El firewall del sistema no contestó en {} s.", work.limit.count() / 1000);
  auto refused = [support = *support](const std::string& error) -> CommandResult {
    write_log_line(*support, "WARN", fmt::format("Firewall del sistema: {}", error));
    return std::unexpected(error);
  };
  work.body = [body = context.services.bodies.firewall_allow, support = *support,
               refused]() -> std::function<CommandResult()> {
    auto allowed = body();
    return [allowed = std::move(allowed), support, refused]() -> CommandResult {
      if (!allowed) return refused(allowed.error());
      write_log_line(*support, "INFO",
                     "Firewall del sistema: se permitió el Connector en redes privadas");
      return std::string(kJsonNull);
    };
  };
  work.failed = [refused](const std::string& text, BodyFailure) { return refused(text); };
  return work;
}

}  // namespace mercavo
