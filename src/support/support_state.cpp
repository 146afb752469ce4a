/*
 * Helpers on the shared support state. A log line goes to both the daily file and the in-memory
 * tail under the store's mutex. System values are read into a version text. Random bytes come from
 * the random service, with a fallback when it fails.
 */
#include "support/support_state.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/text.hpp"
#include "support/local_time_text.hpp"

namespace mercavo {
namespace {

// The registry read that the version text stands on fits 128 UTF-16 units with the final NUL.
constexpr std::size_t kMaxValueUnits = 127;

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  // Code points at or above 0x10000 take a surrogate pair in UTF-16, so they count twice.
  for (const Utf8Char c : Utf8Chars(text)) units += c.value >= 0x10000 ? 2 : 1;
  return units;
}

// An unsigned 32-bit decimal number with an optional leading "+"; none otherwise.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // from_chars takes no "+", so one is removed first; "+" alone becomes empty and is refused, as
  // are "-1", "12a" and "4294967296", which is out of range.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    at += to.size();
  }
}

// splitmix64: spreads a seed over the whole 64 bits.
std::uint64_t mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

SupportServices SupportServices::from_system() {
  SupportServices s;
  s.backend.settings = backend_settings(*s.env);
  return s;
}

void write_log_line(SupportState& state, std::string_view level, std::string_view text) {
  const platform::LocalTime now = state.services.clock->local_now();
  LogLine line{format_log_clock(now), std::string(level), std::string(text)};
  // Newlines become spaces so that each entry stays one line of the file.
  std::replace(line.text.begin(), line.text.end(), '\n', ' ');
  // The level is left-aligned in five columns, so "INFO" becomes "INFO " and lines up with
  // "ERROR".
  const std::string entry = fmt::format("{} {:<5} {}\n", line.at, line.level, line.text);
  const std::filesystem::path file =
      state.data_folder / "logs" / fmt::format("connector-{}.log", format_log_date(now));

  // Formatting is done before the lock; the lock keeps the file's order and the tail's order the
  // same across threads.
  std::lock_guard lock(state.mutex);
  (void)state.services.files->append_file(file, entry);  // the tail still holds the entry
  state.log_tail.push_back(std::move(line));
  while (state.log_tail.size() > kLogTailSize) state.log_tail.pop_front();
}

std::vector<LogLine> log_tail(SupportState& state) {
  std::lock_guard lock(state.mutex);
  return {state.log_tail.begin(), state.log_tail.end()};
}

std::string read_hklm_value(platform::SystemInfo& system, std::string_view name) {
  std::string value = to_valid_utf8(system.version_value(name));
  if (utf16_units(value) > kMaxValueUnits) return {};
  return value;
}

std::string get_windows_version_text(platform::SystemInfo& system) {
  // A missing or unparsable build number reads as 0.
  const std::uint32_t build = parse_u32(read_hklm_value(system, "CurrentBuildNumber")).value_or(0);
  std::string product = read_hklm_value(system, "ProductName");
  if (build >= 22000) replace_all(product, "Windows 10", "Windows 11");
  const std::string display = read_hklm_value(system, "DisplayVersion");
  // Trimming removes the spaces left by empty parts: an empty product and display give "(build
  // 0)".
  return std::string(trim_white_space(fmt::format("{} {} (build {})", product, display, build)));
}

std::vector<std::byte> fill_random_bytes(const SupportServices& services, std::size_t n) {
  std::vector<std::byte> out(n);
  if (n == 0 || services.random->fill(out)) return out;
  // The fallback for a failed random service seeds mix from both clocks and the buffer's address.
  // Each word fills eight bytes, lowest first, and the last word is cut short: 10 bytes take two
  // words.
  std::uint64_t seed = static_cast<std::uint64_t>(services.clock->unix_ms()) ^
                       (static_cast<std::uint64_t>(services.clock->steady_ms()) << 21) ^
                       reinterpret_cast<std::uintptr_t>(out.data());
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = mix(seed);
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) {
      out[i + k] = static_cast<std::byte>(word >> (8 * k));
    }
  }
  return out;
}

std::optional<std::string> computer_name(platform::Environment& env) {
  // A name that is not valid UTF-8 is passed over for the host name; there is none when neither is
  // usable.
  if (auto name = env.get("COMPUTERNAME"); name && to_valid_utf8(*name) == *name) return name;
  if (auto host = env.host_name(); host && to_valid_utf8(*host) == *host) return host;
  return std::nullopt;
}

}  // namespace mercavo
