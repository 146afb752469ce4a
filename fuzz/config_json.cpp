// Feeds arbitrary bytes to the settings reader as the text of config.json: it must give an
// AppConfig (defaults for whatever is bad) and a settings summary, never crash; settings that
// read must save and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/app_config.hpp"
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
  // What save_app_config would write (unless indenting takes it past the file's limits) reads
  // back as the same document and settings.
  const auto written = mercavo::config_file_text(*doc);
  if (!written) return 0;
  auto again = mercavo::parse_config_text(*written);
  if (!again || *again != *doc) std::abort();
  const mercavo::AppConfig back = mercavo::read_app_config(*again);
  if (back.program != config.program || back.method != config.method ||
      back.printer != config.printer || back.ready != config.ready || !(back.live == config.live) ||
      back.layout.has_value() != config.layout.has_value()) {
    std::abort();
  }
  return 0;
}
