#pragma once
// The captures folder's commands: opening it in the desktop's file manager (event loop) and
// saving a capture of the POS window into it (background).

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

CommandResult run_open_captures(const CommandArgs& args, const CommandContext& context);

std::expected<BackgroundWork, std::string> prepare_save_capture(const CommandArgs& args,
                                                                const CommandContext& context);

}  // namespace mercavo
