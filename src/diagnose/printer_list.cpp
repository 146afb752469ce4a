/*
 * Lists the spooler's printers, classifies each by keyword matching on its name and driver, and
 * sorts the result for display. The spooler query runs through a CallLane with a time limit. Its
 * raw destinations are made valid UTF-8, the port is stripped of URI credentials, and each printer
 * is classified before the sort. A static lane serializes the system spooler listings across all
 * callers.
 */
#include "diagnose/printer_list.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "base/bounded_call.hpp"
#include "base/text.hpp"
#include "base/uri_credentials.hpp"

namespace mercavo {
namespace {

// Any of these substrings in the lowercased name and driver marks a printer virtual, which
// overrides the receipt words.
constexpr std::array<std::string_view, 6> kVirtualWords{"pdf", "xps",     "onenote",
                                                        "fax", "send to", "enviar a"};
// These are plain substrings, so short ones match loosely. Example: a name "Caja 1580" contains
// "58" and counts as ticket-like.
constexpr std::array<std::string_view, 17> kReceiptWords{
    "pos",  "tm-", "tm ", "thermal", "termica", "térmica", "receipt", "ticket", "58",
    "80mm", "xp-", "tsp", "bixolon", "star ",   "3nstar",  "ec line", "ecline"};

bool contains_any(std::string_view key, std::span<const std::string_view> words) {
  return std::ranges::any_of(
      words, [&](std::string_view w) { return key.find(w) != std::string_view::npos; });
}

// Fields compare left to right with false before true, so real printers come first, then
// ticket-like, then online, then the default.
auto sort_key(const PrinterInfo& p) {
  return std::tuple(p.is_virtual, !p.ticket_like, p.offline, !p.is_default);
}

// Uses strictly less, so printers with equal keys never swap, which keeps the insertion sort
// stable.
bool must_follow(const PrinterInfo& earlier, const PrinterInfo& later) {
  return sort_key(later) < sort_key(earlier);
}

struct Listing {
  std::vector<platform::PrinterDestination> printers;
  std::optional<std::string> default_name;
};

}  // namespace

PrinterClass classify_printer(std::string_view name, std::string_view driver) {
  // Example: name "Ticket 80mm" with driver "Generic" gives the key "ticket 80mm generic", which
  // is not virtual but is ticket-like.
  const std::string key = to_lower(fmt::format("{} {}", name, driver));
  PrinterClass c;
  c.is_virtual = contains_any(key, kVirtualWords);
  c.ticket_like = !c.is_virtual && contains_any(key, kReceiptWords);
  return c;
}

void sort_printers_small(std::span<PrinterInfo> printers, std::size_t position) {
  // Stops at the first earlier printer that need not follow, because the prefix before position is
  // already sorted.
  for (std::size_t i = position; i > 0 && must_follow(printers[i - 1], printers[i]); --i) {
    std::swap(printers[i - 1], printers[i]);
  }
}

void sort_printers(std::vector<PrinterInfo>& printers) {
  // Both branches give the same stable order; insertion is used only for lists of 20 or fewer.
  if (printers.size() <= 20) {
    for (std::size_t i = 1; i < printers.size(); ++i) sort_printers_small(printers, i);
    return;
  }
  std::ranges::stable_sort(printers, [](const PrinterInfo& a, const PrinterInfo& b) {
    return sort_key(a) < sort_key(b);
  });
}

std::vector<PrinterInfo> enumerate_printers(platform::PrintSpooler& spooler, platform::Clock& clock,
                                            CallLane& lane, std::chrono::milliseconds limit) {
  // The lane and the limit decide whether the spooler's answer arrives; a failed or late call
  // gives an empty list.
  const auto listing = lane.call<Listing>(clock, limit, [&spooler] {
    Listing l;
    l.default_name = spooler.default_printer();
    l.printers = spooler.list_printers();
    return l;
  });
  std::vector<PrinterInfo> out;
  if (!listing) return out;
  for (const auto& d : listing->printers) {
    PrinterInfo p;
    p.name = to_valid_utf8(d.name);
    p.port = strip_uri_credentials(to_valid_utf8(d.port));
    p.driver = to_valid_utf8(d.driver);
    // The default is matched on the raw spooler names before UTF-8 repair, so a name that needs
    // repair still matches.
    p.is_default = listing->default_name && d.name == *listing->default_name;
    p.offline = d.offline;
    const PrinterClass c = classify_printer(p.name, p.driver);
    p.is_virtual = c.is_virtual;
    p.ticket_like = c.ticket_like;
    out.push_back(std::move(p));
  }
  sort_printers(out);
  return out;
}

std::vector<PrinterInfo> enumerate_printers(platform::Clock& clock) {
  // Shared by every caller of this overload, so a hanging system listing keeps later ones from
  // starting.
  static CallLane lane;  // the system spooler's listings
  return enumerate_printers(platform::system_print_spooler(), clock, lane);
}

std::string printer_list_log_text(std::span<const PrinterInfo> printers) {
  std::vector<std::string> parts;
  for (const auto& p : printers) {
    parts.push_back(fmt::format("{} [{}{}]", p.name, p.port, p.offline ? ", desconectada" : ""));
  }
  return fmt::format("Impresoras: {}", fmt::join(parts, " · "));
}

std::vector<PrinterInfo> list_printers_body(platform::Clock& clock) {
  return enumerate_printers(clock);
}

}  // namespace mercavo
