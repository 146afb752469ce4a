// A process killed in the middle of filing incidents and saving settings leaves files that the
// next start reads whole: every incident filed before the kill is there.
#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>

#include "records/app_config.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"
#include "support_files/killed_writer.hpp"
#include "support_fixture.hpp"

namespace mercavo {
namespace {

struct Progress {
  long incidents = -1;  // the last "incident N" read, -1 for none
  long configs = -1;
};

// Starts the writer, reads its stream until `lines` lines arrived, then kills it with SIGKILL.
Progress run_and_kill(const std::filesystem::path& folder, int lines) {
  Progress progress;
  testing::run_and_kill({MERCAVO_TEST_TOOLS "/support_writer/support_writer", folder.string()}, {},
                        lines, [&](std::string_view text) {
                          const std::string line(text);
                          long n = 0;
                          if (std::sscanf(line.c_str(), "incident %ld", &n) == 1) {
                            progress.incidents = n;
                          }
                          if (std::sscanf(line.c_str(), "config %ld", &n) == 1) {
                            progress.configs = n;
                          }
                        });
  return progress;
}

class KilledWriter : public ::testing::TestWithParam<int> {};

TEST_P(KilledWriter, RestartFindsEveryCompletedSave) {
  testing::TempFolder folder;
  const Progress progress = run_and_kill(folder.path(), GetParam());
  ASSERT_GE(progress.incidents, 0);

  // Both files parse whole.
  auto incidents_text = platform::system_files().read_file(folder / "incidents.json");
  ASSERT_TRUE(incidents_text.has_value());
  auto incidents = read_incidents_text(*incidents_text);
  ASSERT_TRUE(incidents.has_value()) << incidents.error();
  if (progress.configs >= 0) {
    auto config_text = platform::system_files().read_file(folder / "config.json");
    ASSERT_TRUE(config_text.has_value());
    auto doc = parse_config_text(*config_text);
    ASSERT_TRUE(doc.has_value()) << *config_text;
    EXPECT_GE(read_app_config(*doc).live.interval_ms, static_cast<std::uint64_t>(progress.configs));
  }

  // The store started again from the same folder holds every incident filed before the kill.
  auto store = open_support_store(folder.path());
  std::map<std::string, std::uint32_t> counts;
  for (const Incident& i : list_incidents(*store)) counts[i.code] = i.count;
  for (long step = 0; step <= progress.incidents; ++step) {
    const std::string code = fmt::format("CRASH_{}", step % 90);
    ASSERT_TRUE(counts.contains(code)) << code << " lost after " << progress.incidents;
    EXPECT_GE(counts[code], static_cast<std::uint32_t>(step / 90 + 1)) << code;
  }
}

// Lines read before the kill: two per step (incident, then config).
INSTANTIATE_TEST_SUITE_P(KillPoints, KilledWriter, ::testing::Values(1, 2, 7, 40, 121, 190, 260));

}  // namespace
}  // namespace mercavo
