/*
 * Checks how the data folder is chosen from the environment and how files are saved into it. The
 * folder is the first usable base among APPDATA, XDG_CONFIG_HOME and HOME plus ".config", with the
 * application id appended. The captures folder and config path derive from it and fail together
 * with it. The save tests use a real temporary folder or FakeFiles. They check that a save
 * replaces the whole file, leaves no temporary behind, sets owner-only permissions for private
 * files and reports system errors verbatim. Concurrent saves must never let a reader see a mix or
 * a part.
 */
#include "records/data_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_files.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

using testing::TempFolder;

// Reads the whole file as bytes; if the file cannot be opened the stream yields nothing and the
// result is empty.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FolderCase {
  std::string name;
  std::map<std::string, std::string> vars;
  std::optional<std::string> folder;  // none: no data folder can be named
};

class DataFolderRule : public ::testing::TestWithParam<FolderCase> {};

// Each case sets only the variables it lists in a fresh fake environment. Empty, relative or
// non-Unicode values are skipped, and the next base is tried.
TEST_P(DataFolderRule, PicksTheFirstAbsoluteBase) {
  platform::FakeEnvironment env;
  for (const auto& [k, v] : GetParam().vars) env.set(k, v);
  auto dir = get_app_data_dir(env);
  if (GetParam().folder) {
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(dir->string(), *GetParam().folder);
    EXPECT_TRUE(dir->is_absolute());
    // The captures folder and config path are built from the same base, so they succeed or fail
    // exactly when the data folder does.
    EXPECT_EQ(get_captures_dir(env)->string(), *GetParam().folder + "/captures");
    EXPECT_EQ(get_config_path(env)->string(), *GetParam().folder + "/config.json");
  } else {
    ASSERT_FALSE(dir.has_value());
    EXPECT_NE(dir.error().find("carpeta de datos"), std::string::npos);
    EXPECT_FALSE(get_captures_dir(env).has_value());
    EXPECT_FALSE(get_config_path(env).has_value());
  }
}

// The application id is appended to whichever base wins, after ".config" when the base is HOME.
constexpr const char* kId = "com.norvale.mercavo.connector";

INSTANTIATE_TEST_SUITE_P(
    Environments, DataFolderRule,
    ::testing::Values(
        FolderCase{"AppData",
                   {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
                   std::string("/a/") + kId},
        FolderCase{"EmptyAppDataGivesXdg",
                   {{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/x"}},
                   std::string("/x/") + kId},
        FolderCase{
            "XdgBeforeHome", {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, std::string("/x/") + kId},
        FolderCase{"Home", {{"HOME", "/home/caja"}}, std::string("/home/caja/.config/") + kId},
        FolderCase{"RelativeAppDataSkipped",
                   {{"APPDATA", "datos"}, {"HOME", "/h"}},
                   std::string("/h/.config/") + kId},
        FolderCase{"NonUnicodeAppDataSkipped",
                   {{"APPDATA", "/a\xff"}, {"HOME", "/h"}},
                   std::string("/h/.config/") + kId},
        FolderCase{"RelativeXdgSkipped",
                   {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
                   std::string("/h/.config/") + kId},
        FolderCase{"NothingSet", {}, std::nullopt},
        FolderCase{"OnlyRelative",
                   {{"APPDATA", "."}, {"XDG_CONFIG_HOME", ""}, {"HOME", "h"}},
                   std::nullopt}),
    [](const auto& p) { return p.param.name; });

// The three saves cover a short text, empty contents and 1 << 20 = 1048576 bytes over the same
// target.
TEST(SaveFileAtomic, WritesAndReplacesWholeFiles) {
  TempFolder dir;
  const auto target = dir / "config.json";
  ASSERT_TRUE(save_file_atomic(target, "uno").has_value());
  EXPECT_EQ(slurp(target), "uno");
  ASSERT_TRUE(save_file_atomic(target, "").has_value());
  EXPECT_EQ(slurp(target), "");
  ASSERT_TRUE(save_file_atomic(target, std::string(1 << 20, 'x')).has_value());
  EXPECT_EQ(slurp(target).size(), 1u << 20);
  // Nothing but the target is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

// On a real folder the permissions must be exactly owner read and write; on FakeFiles the same
// call marks the entry private.
TEST(SaveFileAtomic, SecretsAreSavedForTheOwnerAlone) {
  TempFolder dir;
  ASSERT_TRUE(save_private_file_atomic(dir / "link.json", "{}").has_value());
  EXPECT_EQ(std::filesystem::status(dir / "link.json").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  platform::FakeFiles files;
  ASSERT_TRUE(save_private_file_atomic("/datos/link.json", "{}", files).has_value());
  EXPECT_TRUE(files.is_private("/datos/link.json"));
  EXPECT_EQ(files.get("/datos/link.json"), "{}");
}

TEST(SaveFileAtomic, FailureLeavesTheTargetAndNoTemporary) {
  TempFolder dir;
  // The folder is missing.
  auto missing = save_file_atomic(dir / "no" / "config.json", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());
  // The target is a folder: the rename fails after the temporary was written.
  std::filesystem::create_directory(dir / "link.json");
  std::filesystem::create_directory(dir / "link.json" / "inner");
  auto over_folder = save_file_atomic(dir / "link.json", "x");
  ASSERT_FALSE(over_folder.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "link.json"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// Six writers each save forty times with contents of length 4096 + w*97 + s in letter 'a' + w.
// Since s stays below 97, every save has a distinct length, and the set holds every text a
// complete save can leave. A failed or partial read, an empty one included, is not in the set and
// counts as torn, so the target must exist with whole contents at every instant.
TEST(SaveFileAtomic, ConcurrentSavesNeverMixOrShowAPart) {
  TempFolder dir;
  const auto target = dir / "incidents.json";
  ASSERT_TRUE(save_file_atomic(target, std::string(4096, '@')).has_value());
  std::set<std::string> written = {std::string(4096, '@')};
  constexpr int kWriters = 6, kSaves = 40;
  for (int w = 0; w < kWriters; ++w) {
    for (int s = 0; s < kSaves; ++s) written.insert(std::string(4096 + w * 97 + s, 'a' + w));
  }
  std::atomic<bool> done = false;
  std::atomic<int> failures = 0, torn = 0;
  std::thread reader([&] {
    while (!done) {
      if (!written.contains(slurp(target))) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int s = 0; s < kSaves; ++s) {
        if (!save_file_atomic(target, std::string(4096 + w * 97 + s, 'a' + w))) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(written.contains(slurp(target)));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // One entry means no writer left a temporary file behind.
  EXPECT_EQ(entries, 1);
}

// FakeFiles makes the replace step fail with the given message, which must come back unchanged,
// and the target must still not exist.
TEST(SaveFileAtomic, ReportsTheSystemError) {
  platform::FakeFiles files;
  files.fail_replace("/d/config.json", "No space left on device (os error 28)");
  auto saved = save_file_atomic("/d/config.json", "x", files);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "No space left on device (os error 28)");
  EXPECT_FALSE(files.get("/d/config.json").has_value());
}

}  // namespace
}  // namespace mercavo
