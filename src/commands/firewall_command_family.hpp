#pragma once
// The firewall commands, in the background (they run the system's firewall tools): whether the
// tablet's traffic is let in, and letting it in.

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

std::expected<BackgroundWork, std::string> prepare_firewall_status(const CommandArgs& args,
                                                                   const CommandContext& context);
std::expected<BackgroundWork, std::string> prepare_firewall_allow(const CommandArgs& args,
                                                                  const CommandContext& context);

}  // namespace mercavo
