#pragma once
// The printer commands, all in the background (they wait for the print system): the test
// ticket, the printer list, the spool report of a queue and the ticket probe.

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"

namespace mercavo {

inline constexpr std::string_view kPrinterTestFailedCode = "PRINTER_TEST_FAILED";

std::expected<BackgroundWork, std::string> prepare_print_test(const CommandArgs& args,
                                                              const CommandContext& context);
std::expected<BackgroundWork, std::string> prepare_list_printers(const CommandArgs& args,
                                                                 const CommandContext& context);
std::expected<BackgroundWork, std::string> prepare_spool_report(const CommandArgs& args,
                                                                const CommandContext& context);
std::expected<BackgroundWork, std::string> prepare_ticket_probe(const CommandArgs& args,
                                                                const CommandContext& context);

}  // namespace mercavo
