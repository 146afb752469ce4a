/*
 * Tests two choices about where the access-bridge library is loaded from.
 * bridge_library_candidates gives the paths to try in order: the requested file if it is not
 * empty, then WindowsAccessBridge-64.dll under SystemRoot/System32, then the bare file name. The
 * loader's default Windows folder stands in when SystemRoot is unset, empty or not UTF-8.
 * owner_bridge_library picks the library beside a window owner's executable only when that
 * executable is a java or javaw runtime and the file exists there. Both run against a fake loader,
 * whose existing files are registered with add_file.
 */
#include "java/bridge_location.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_java_bridge.hpp"
#include "platform/fake/virtual_clock.hpp"

namespace mercavo {
namespace {

using Paths = std::vector<std::filesystem::path>;

// requested and system_root use nullopt for "not given"; system_root is set only when present, so
// an empty value is a distinct case from an unset one.
struct CandidatesCase {
  const char* label;
  std::optional<std::filesystem::path> requested;
  std::optional<std::string> system_root;
  Paths expected;
};

// Makes gtest print the case label instead of the struct's bytes.
void PrintTo(const CandidatesCase& c, std::ostream* os) {
  *os << c.label;
}

class CandidatesTest : public ::testing::TestWithParam<CandidatesCase> {};

TEST_P(CandidatesTest, ListsTheLibrariesInLoadOrder) {
  const CandidatesCase& c = GetParam();
  platform::VirtualClock clock;
  platform::FakeJavaBridgeLoader loader(clock);
  platform::FakeEnvironment environment;
  if (c.system_root) environment.set("SystemRoot", *c.system_root);
  EXPECT_EQ(bridge_library_candidates(c.requested, environment, loader), c.expected);
}

// The fake loader's default folder "C:\\Windows" is joined with "/System32", hence the mixed
// separators. An empty requested path adds no entry.
INSTANTIATE_TEST_SUITE_P(
    Order, CandidatesTest,
    ::testing::Values(CandidatesCase{"requested_first",
                                     "/opt/jre/bin/WindowsAccessBridge-64.dll",
                                     "/srv/win",
                                     {"/opt/jre/bin/WindowsAccessBridge-64.dll",
                                      "/srv/win/System32/WindowsAccessBridge-64.dll",
                                      "WindowsAccessBridge-64.dll"}},
                      CandidatesCase{"system_root_unset_uses_default",
                                     std::nullopt,
                                     std::nullopt,
                                     {"C:\\Windows/System32/WindowsAccessBridge-64.dll",
                                      "WindowsAccessBridge-64.dll"}},
                      CandidatesCase{"system_root_not_utf8_uses_default",
                                     std::nullopt,
                                     "/srv/win\xFF",
                                     {"C:\\Windows/System32/WindowsAccessBridge-64.dll",
                                      "WindowsAccessBridge-64.dll"}},
                      CandidatesCase{"system_root_empty_uses_default",
                                     std::nullopt,
                                     "",
                                     {"C:\\Windows/System32/WindowsAccessBridge-64.dll",
                                      "WindowsAccessBridge-64.dll"}},
                      CandidatesCase{"empty_request_is_none",
                                     std::filesystem::path(),
                                     "/srv/win",
                                     {"/srv/win/System32/WindowsAccessBridge-64.dll",
                                      "WindowsAccessBridge-64.dll"}}),
    [](const auto& p) { return std::string(p.param.label); });

// The real loader on Linux answers with an absolute folder.
TEST(BridgeLocation, LinuxDefaultWindowsFolderIsAbsolute) {
  EXPECT_EQ(platform::system_java_bridge_loader().default_windows_folder(), "/usr/lib");
}

struct OwnerCase {
  const char* label;
  std::filesystem::path executable;
  bool library_beside;  // the bridge file exists in the executable's folder
  bool chosen;
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.label;
}

class OwnerLibraryTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerLibraryTest, OnlyAJavaRuntimeChoosesItsFolder) {
  const OwnerCase& c = GetParam();
  platform::VirtualClock clock;
  platform::FakeJavaBridgeLoader loader(clock);
  // The only place a chosen library may come from: the executable's own folder.
  const std::filesystem::path beside = c.executable.parent_path() / "WindowsAccessBridge-64.dll";
  if (c.library_beside) loader.add_file(beside);
  const auto chosen = owner_bridge_library(c.executable, loader);
  if (c.chosen) {
    EXPECT_EQ(chosen, beside);
  } else {
    EXPECT_EQ(chosen, std::nullopt);
  }
}

// java and javaw are accepted with or without .exe and in any letter case, and the library must be
// present. Other names are refused even when the file sits beside them, including names that only
// contain "java", javac, and a bare "java" with no folder.
INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerLibraryTest,
    ::testing::Values(
        OwnerCase{"linux_java", "/usr/lib/jvm/jre/bin/java", true, true},
        OwnerCase{"linux_javaw", "/opt/sicar/jre/bin/javaw", true, true},
        OwnerCase{"windows_javaw_exe", "/opt/sicar/jre/bin/javaw.exe", true, true},
        OwnerCase{"upper_case_java_exe", "/opt/sicar/jre/bin/JAVA.EXE", true, true},
        OwnerCase{"java_without_library", "/usr/lib/jvm/jre/bin/java", false, false},
        // Any program whose window title matches must not pick the library this program loads.
        OwnerCase{"other_program_with_library", "/home/ana/Descargas/sicar", true, false},
        OwnerCase{"launcher_exe_with_library", "/opt/sicar/sicar.exe", true, false},
        OwnerCase{"name_containing_java", "/tmp/javaw-helper", true, false},
        OwnerCase{"javac_is_no_runtime", "/usr/lib/jvm/bin/javac", true, false},
        OwnerCase{"no_folder", "java", true, false}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace mercavo
