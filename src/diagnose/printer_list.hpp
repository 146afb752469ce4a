#pragma once
// The printer list: every queue of the spooler with its classification (virtual, or a likely
// receipt printer), the default printer and the offline ones marked, sorted so that receipt
// printers that are online come first.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_call.hpp"
#include "platform/clock.hpp"
#include "platform/print_spooler.hpp"
#include "records/printer_info.hpp"

namespace mercavo {

// How long the spooler may take to list its printers before the list is given up as empty.
inline constexpr std::chrono::milliseconds kPrinterListLimit{15'000};

struct PrinterClass {
  bool is_virtual = false;
  bool ticket_like = false;
};

// The classification of a printer by its name and driver (the port takes no part).
PrinterClass classify_printer(std::string_view name, std::string_view driver);

// One insertion step of the printer sort: moves printers[position] left past every earlier
// printer that must follow it. Order: real before virtual, ticket-like first, online before
// offline, default first; printers equal in all four never pass each other.
void sort_printers_small(std::span<PrinterInfo> printers, std::size_t position);

// Sorts the list stably in that order (insertion up to 20 printers, merge sort beyond).
void sort_printers(std::vector<PrinterInfo>& printers);

// The spooler's printers, classified and sorted. Never fails: a spooler that refuses, or does
// not answer within `limit`, gives an empty list (or no default). The listing runs on `lane`:
// while an earlier listing still hangs, no other starts.
std::vector<PrinterInfo> enumerate_printers(platform::PrintSpooler& spooler, platform::Clock& clock,
                                            CallLane& lane,
                                            std::chrono::milliseconds limit = kPrinterListLimit);
// The system spooler's, on the program's own lane for its listings (shared by every caller).
std::vector<PrinterInfo> enumerate_printers(platform::Clock& clock = platform::system_clock());

// The log text of a printer list: "Impresoras: " and each printer as "{name} [{port}]", with
// ", desconectada" inside the brackets when offline, joined with " · ".
std::string printer_list_log_text(std::span<const PrinterInfo> printers);

// The body of the list_printers command (run on a blocking worker): the system's printer list,
// its wait on `clock`.
std::vector<PrinterInfo> list_printers_body(platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
