// The Java check against the machine's own Java runtime: its release file, and its answer to
// -version through the child-process runner when a runtime folder has no release file.

#include <gtest/gtest.h>

#include <filesystem>

#include "diagnose/java_check.hpp"
#include "diagnosis_fixture.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

namespace fs = std::filesystem;

// The first runtime folder under /usr/lib/jvm that has bin/java, or none.
std::optional<fs::path> installed_runtime() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/jvm", ec)) {
    if (fs::exists(entry.path() / "bin" / "java") && fs::exists(entry.path() / "release")) {
      return entry.path();
    }
  }
  return std::nullopt;
}

struct RealRuntime : ::testing::Test {
  testing::DiagnosisFakes f;
  DiagnosisServices services() {
    return DiagnosisServices{.desktop = f.desktop,
                             .processes = f.processes,
                             .ui_automation = f.automation,
                             .clock = f.clock,
                             .recognizer = f.recognizer,
                             .serial_ports = f.serial,
                             .files = platform::system_files(),
                             .environment = f.environment,
                             .bridge_loader = platform::system_java_bridge_loader(),
                             .children = platform::system_child_processes()};
  }
  JavaCheck check(const fs::path& exe) {
    platform::FakeWindow w;
    w.handle = platform::WindowHandle{3};
    w.pid = 77;
    f.desktop.set_windows({w});
    f.processes.set_image_path(77, exe.string());
    DiagnosisServices s = services();
    return check_java_access_bridge(s, w.handle);
  }
};

TEST_F(RealRuntime, ReleaseFileOfTheInstalledRuntime) {
  const auto home = installed_runtime();
  if (!home) GTEST_SKIP() << "no Java runtime under /usr/lib/jvm";
  const JavaCheck c = check(*home / "bin" / "java");
  EXPECT_EQ(c.java_home, home->string());
  EXPECT_EQ(c.version_source, "archivo release");
  ASSERT_TRUE(c.version);
  EXPECT_FALSE(c.version->empty());
  EXPECT_EQ(c.version->find('"'), std::string::npos);
  EXPECT_EQ(c.bits, 64u);
}

TEST_F(RealRuntime, WithoutAReleaseFileTheRuntimeIsAskedForItsVersion) {
  const auto home = installed_runtime();
  if (!home) GTEST_SKIP() << "no Java runtime under /usr/lib/jvm";
  // A runtime folder of its own whose launcher is the installed one.
  testing::TempFolder folder;
  fs::create_directories(folder / "jre" / "bin");
  fs::create_symlink(*home / "bin" / "java", folder / "jre" / "bin" / "java");
  const JavaCheck c = check(folder / "jre" / "bin" / "java");
  EXPECT_EQ(c.version_source, "java -version");
  ASSERT_TRUE(c.version);
  EXPECT_NE(c.version->find("version \""), std::string::npos) << *c.version;
  EXPECT_FALSE(c.jabswitch);
}

}  // namespace
}  // namespace mercavo
