// Feeds arbitrary bytes to the settings reader as the text of config.json: it must give an
// AppConfig (defaults for whatever is bad) and a settings summary, never crash; settings that
// read must save and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/app_config.hpp"
#include "records/parsed_json_writer.hpp"
#include "support/support_thread.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = mercavo::parse_config_text(text);
  if (!doc) return 0;
  const mercavo::AppConfig config = mercavo::read_app_config(*doc);
  const mercavo::ConfigSummary summary = mercavo::build_config_summary(*doc);
  if (summary.size() != 5 || summary.at("layout").size() > mercavo::kMaxSummaryLayoutBytes) {
    std::abort();
  }
  // What save_app_config would write reads back as the same settings.
  mercavo::JsonWriter writer(mercavo::JsonStyle::Pretty);
  if (!mercavo::write_parsed_json(writer, *doc)) return 0;
  auto again = mercavo::parse_config_text(writer.text());
  if (!again) std::abort();
  const mercavo::AppConfig back = mercavo::read_app_config(*again);
  if (back.program != config.program || back.method != config.method ||
      back.printer != config.printer || back.ready != config.ready || !(back.live == config.live) ||
      back.layout.has_value() != config.layout.has_value()) {
    std::abort();
  }
  return 0;
}
