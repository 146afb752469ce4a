#pragma once
// The support commands, all on the event loop: a log line from the page, an incident filed or
// resolved by the page, the incident list and the support facts (install id, logs folder,
// backend address).

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

CommandResult run_support_log(const CommandArgs& args, const CommandContext& context);
CommandResult run_support_fail(const CommandArgs& args, const CommandContext& context);
CommandResult run_support_resolve(const CommandArgs& args, const CommandContext& context);
CommandResult run_support_incidents(const CommandArgs& args, const CommandContext& context);
CommandResult run_support_info(const CommandArgs& args, const CommandContext& context);

}  // namespace mercavo
