#include "commands/firewall_command_family.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <utility>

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
  // A second prompt would stack a window over the first one; this call is answered at once.
  auto turn = context.services.firewall_prompt.try_take();
  if (!turn) {
    return std::unexpected(std::string(
        "Ya hay una ventana de permiso de administrador abierta. Respóndela antes de volver a "
        "intentarlo."));
  }
  // Held by the body until it returns (past its time limit too: the prompt may still be open),
  // or given back when the work never runs.
  auto held = std::make_shared<std::optional<OneAtATime::Turn>>(std::move(turn));
  BackgroundWork work;
  work.limit = context.services.limits.firewall_allow;
  work.time_out_text =
      fmt::format("El firewall del sistema no contestó en {} s.", work.limit.count() / 1000);
  auto refused = [support = *support](const std::string& error) -> CommandResult {
    write_log_line(*support, "WARN", fmt::format("Firewall del sistema: {}", error));
    return std::unexpected(error);
  };
  work.body = [body = context.services.bodies.firewall_allow, support = *support, refused,
               held]() -> std::function<CommandResult()> {
    const std::optional<OneAtATime::Turn> prompt = std::exchange(*held, std::nullopt);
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
