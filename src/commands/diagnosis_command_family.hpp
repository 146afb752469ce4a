#pragma once
// The setup diagnosis of a POS program, a background command: its log lines, its report written
// in the record's own member order, and the incident filed when the diagnosis breaks down.

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

inline constexpr std::string_view kDiagnoseCrashedCode = "DIAGNOSE_CRASHED";

std::expected<BackgroundWork, std::string> prepare_diagnose_program(const CommandArgs& args,
                                                                    const CommandContext& context);

// The summary log line of a finished diagnosis.
std::string diagnosis_summary_line(std::string_view program, const DiagnosisReport& report);

}  // namespace mercavo
