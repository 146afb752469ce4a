// The process table from /proc.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/processes.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::platform {
namespace {

const ProcessInfo* find_pid(const std::vector<ProcessInfo>& list, std::uint32_t pid) {
  auto it = std::ranges::find(list, pid, &ProcessInfo::pid);
  return it == list.end() ? nullptr : &*it;
}

TEST(SystemProcesses, ListsTheCallerWithItsExecutableName) {
  const auto list = system_processes().list_processes();
  const ProcessInfo* self = find_pid(list, static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->exe_name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
}

TEST(SystemProcesses, NameComesFromTheExecutableNotTheShortKernelName) {
  // The kernel keeps only 15 bytes of a process's name; the listing must show all of it.
  test::ScratchFolder folder;
  const auto program = folder.path() / "programa-de-venta-con-nombre-largo";
  std::filesystem::copy_file("/bin/sleep", program);
  auto child = test::ChildProcess::start({program.string(), "30"}, std::nullopt);
  ASSERT_TRUE(child) << child.error();
  const auto pid = static_cast<std::uint32_t>((*child)->pid());
  std::string name;
  ASSERT_TRUE(test::wait_until([&] {
    const auto list = system_processes().list_processes();
    const ProcessInfo* p = find_pid(list, pid);
    name = p != nullptr ? p->exe_name : "";
    return name == "programa-de-venta-con-nombre-largo";
  })) << name;
  auto path = system_processes().image_path(pid);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, program.string());
}

TEST(SystemProcesses, ImagePathOfTheCaller) {
  auto path = system_processes().image_path(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(SystemProcesses, ImagePathOfAMissingProcessIsTheOpenProcessError) {
  for (std::uint32_t pid : {0u, 4'000'000'000u}) {
    auto path = system_processes().image_path(pid);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "OpenProcess: No such file or directory (0x80070002)") << pid;
  }
}

}  // namespace
}  // namespace mercavo::platform
