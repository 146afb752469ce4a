#pragma once
// The settings commands, on the event loop: config.json as the page saved it, and saving it,
// which also hands the support thread its new summary and the live engine its new settings.

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

CommandResult run_load_config(const CommandArgs& args, const CommandContext& context);
CommandResult run_save_config(const CommandArgs& args, const CommandContext& context);

}  // namespace mercavo
