#pragma once
// The calibration commands: a new calibration of the POS screen (background) and the preview of
// a profile over the text the last calibration kept (event loop).

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "records/json_value.hpp"

namespace mercavo {

CommandResult run_calibrate_preview(const CommandArgs& args, const CommandContext& context);

std::expected<BackgroundWork, std::string> prepare_calibrate(const CommandArgs& args,
                                                             const CommandContext& context);

// A calibration answer as compact JSON: members of every object in ascending byte order of their
// keys, and the numbers that are 32-bit positions (everything inside "learned", "grid" and
// "total_candidates") in the shortest form that reads back to the same 32-bit value.
std::string calibration_answer_text(const JsonValue& answer);

}  // namespace mercavo
