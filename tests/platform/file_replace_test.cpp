// Whole-file replacing on the real file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_system.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::platform {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

TEST(ReplaceFile, WritesAndReplacesLeavingNoTemporaryFile) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "config.json";
  ASSERT_TRUE(system_files().replace_file(target, "primero"));
  ASSERT_TRUE(system_files().replace_file(target, "segundo"));
  EXPECT_EQ(slurp(target), "segundo");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, MissingFolderGivesTheSystemErrorAndCreatesNothing) {
  test::ScratchFolder folder;
  auto result = system_files().replace_file(folder.path() / "no" / "a.png", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(entries(folder.path()), 0u);
}

TEST(ReplaceFile, WriteThatRunsOutOfSpaceKeepsThePreviousFile) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "captura.png";
  ASSERT_TRUE(system_files().replace_file(target, "anterior"));
  {
    test::FileSizeLimit limit(1000);  // as a full disk would, the write stops part way
    auto result = system_files().replace_file(target, std::string(5000, 'x'));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(slurp(target), "anterior");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, FailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  // A folder cannot be replaced by a file: the rename fails after the data reached the disk.
  test::ScratchFolder folder;
  const auto target = folder.path() / "carpeta";
  std::filesystem::create_directory(target);
  std::ofstream(target / "x") << "dentro";
  auto result = system_files().replace_file(target, "nuevo");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(target / "x"), "dentro");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, ConcurrentSavesOfOneTargetNeverMixTheirData) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "incidents.json";
  const std::string a(100'000, 'a');
  const std::string b(100'000, 'b');
  std::thread first([&] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(system_files().replace_file(target, a));
  });
  std::thread second([&] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(system_files().replace_file(target, b));
  });
  first.join();
  second.join();
  const std::string final_data = slurp(target);
  EXPECT_TRUE(final_data == a || final_data == b);
  EXPECT_EQ(entries(folder.path()), 1u);
}

}  // namespace
}  // namespace mercavo::platform
