// Whole-file replacing on the real file system.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "file_checks.hpp"
#include "platform/file_system.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::platform {
namespace {

using test::slurp;
using test::Umask;

// Counts every entry in the folder, files and subfolders alike, so a leftover temporary shows as
// one extra entry. The directory_iterator constructor throws if the folder cannot be opened.
std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

TEST(ReplaceFile, WritesAndReplacesLeavingNoTemporaryFile) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "config.json";
  // The second save over the same target must win, and the folder must hold only the target
  // afterwards.
  ASSERT_TRUE(system_files().replace_file(target, "primero"));
  ASSERT_TRUE(system_files().replace_file(target, "segundo"));
  EXPECT_EQ(slurp(target), "segundo");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, MissingFolderGivesTheSystemErrorAndCreatesNothing) {
  test::ScratchFolder folder;
  auto result = system_files().replace_file(folder.path() / "no" / "a.png", "x");
  ASSERT_FALSE(result);
  // The error text is the system's message followed by "(os error N)" with the errno, here 2.
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(entries(folder.path()), 0u);
}

TEST(ReplaceFile, WriteThatRunsOutOfSpaceKeepsThePreviousFile) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "captura.png";
  ASSERT_TRUE(system_files().replace_file(target, "anterior"));
  {
    // The limit applies only inside this block, so the checks after it run without it.
    test::FileSizeLimit limit(1000);  // as a full disk would, the write stops part way
    auto result = system_files().replace_file(target, std::string(5000, 'x'));
    ASSERT_FALSE(result);
    // Only 1000 of the 5000 bytes can be written. The save reports errno 27, and the old content
    // and a single entry remain.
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
  // The folder and the file inside it survive the failed save untouched.
  EXPECT_EQ(slurp(target / "x"), "dentro");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, ConcurrentSavesOfOneTargetNeverMixTheirData) {
  test::ScratchFolder folder;
  const auto target = folder.path() / "incidents.json";
  const std::string a(100'000, 'a');
  const std::string b(100'000, 'b');
  // Two threads each save 100000 bytes of one letter 50 times over the same target. The final file
  // must be wholly one letter, with no temporaries left.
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

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits together with the setuid, setgid and sticky bits, and drops the
  // file-type bits.
  return st.st_mode & 07777;
}

TEST(ReplaceFile, LongestNameTheFolderTakesCanBeSaved) {
  // A capture named after a long window title: the temporary name must not grow with it.
  test::ScratchFolder folder;
  // The name is 250 + 4 = 254 bytes, one short of the usual 255-byte limit on a name. A temporary
  // name made by adding to it would not fit.
  const auto target = folder.path() / (std::string(250, 'c') + ".png");
  ASSERT_TRUE(system_files().replace_file(target, "imagen"));
  EXPECT_EQ(slurp(target), "imagen");
  EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(ReplaceFile, KeepsTheModeOfAnExistingFile) {
  Umask mask(022);
  test::ScratchFolder folder;
  const auto target = folder.path() / "config.json";
  ASSERT_TRUE(system_files().replace_file(target, "{}"));
  // With umask 022 a new file gets 0644.
  EXPECT_EQ(mode_of(target), 0644u);  // a new file: the usual mode less the umask
  for (mode_t mode : {0600u, 0640u, 0444u, 0664u}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    // Each save writes the mode in decimal, so 0600 gives {"m":384}. The doubled braces in the
    // format string print single braces.
    ASSERT_TRUE(system_files().replace_file(target, fmt::format("{{\"m\":{}}}", mode)));
    // The save keeps whatever mode the file had, read-only 0444 included.
    EXPECT_EQ(mode_of(target), mode);
  }
}

TEST(ReplaceFile, AUsersFileSavedByRootStaysTheUsers) {
  // Only root can chown a file to another user, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test::ScratchFolder folder;
  for (bool secret : {false, true}) {
    const auto target = folder.path() / (secret ? "link.json" : "config.json");
    ASSERT_TRUE(system_files().replace_file(target, "{}"));
    // The file is given to uid and gid 65534, and each save function must leave that owner
    // unchanged.
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    auto saved = secret ? system_files().replace_private_file(target, "{\"a\":1}")
                        : system_files().replace_file(target, "{\"a\":1}");
    ASSERT_TRUE(saved) << saved.error();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST(ReplaceFile, PrivateFilesAreTheOwnersAlone) {
  // With umask 0 nothing is masked, so the 0600 of a new private file comes from the save itself,
  // not from the umask.
  Umask mask(0);
  test::ScratchFolder folder;
  const auto fresh = folder.path() / "link.json";
  ASSERT_TRUE(system_files().replace_private_file(fresh, "{\"token\":\"x\"}"));
  EXPECT_EQ(mode_of(fresh), 0600u);
  // A file that others could read before is closed to them by the save.
  const auto open_before = folder.path() / "otro.json";
  ASSERT_TRUE(system_files().replace_file(open_before, "{}"));
  ASSERT_EQ(::chmod(open_before.c_str(), 0666), 0);
  ASSERT_TRUE(system_files().replace_private_file(open_before, "{\"token\":\"y\"}"));
  EXPECT_EQ(mode_of(open_before), 0600u);
  EXPECT_EQ(slurp(open_before), "{\"token\":\"y\"}");
  // The two entries are the two targets, with no temporaries beside them.
  EXPECT_EQ(entries(folder.path()), 2u);
}

TEST(ReplaceFile, StaleTemporariesOfEndedProcessesAreRemovedAndNothingElse) {
  test::ScratchFolder folder;
  // A process that has ended: its pid is free.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The stale name is ".mercavo-<pid>-<number>.tmp" with the ended pid. Each kept name breaks that
  // form in one way: a running pid (the test's parent), a non-numeric part, an empty pid, another
  // prefix, a plain .tmp file, or the target itself.
  const std::string stale = fmt::format(".mercavo-{}-7.tmp", ended);
  const std::vector<std::string> kept = {
      fmt::format(".mercavo-{}-1.tmp", ::getppid()),  // a save of a process that still runs
      fmt::format(".mercavo-{}-x.tmp", ended),        // not the program's form
      ".mercavo--1.tmp",
      ".config.json.123-4.tmp",
      "notas.tmp",
      "config.json",
  };
  for (const auto& name : kept) std::ofstream(folder / name) << "x";
  std::ofstream(folder / stale) << "medio archivo";
  // Only the stale temporary may be removed; every kept name must still exist.
  system_files().remove_stale_temporaries(folder.path());
  EXPECT_FALSE(std::filesystem::exists(folder / stale));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  // A folder that does not exist is no failure.
  system_files().remove_stale_temporaries(folder / "no-existe");
}

}  // namespace
}  // namespace mercavo::platform
