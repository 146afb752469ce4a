#pragma once
// The live engine's commands: the link status, the last window read and the test sale on the
// event loop; pairing and unpairing as background commands (they wait for the backend).

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

CommandResult run_link_status(const CommandArgs& args, const CommandContext& context);
CommandResult run_live_snapshot(const CommandArgs& args, const CommandContext& context);
CommandResult run_live_test_sale(const CommandArgs& args, const CommandContext& context);

std::expected<BackgroundWork, std::string> prepare_link_connect(const CommandArgs& args,
                                                                const CommandContext& context);
std::expected<BackgroundWork, std::string> prepare_link_disconnect(const CommandArgs& args,
                                                                   const CommandContext& context);

}  // namespace mercavo
