/*
 * Bundles a virtual clock, fake environment, fake random source and fake system info with a
 * temporary folder. services() hands out pointers to them, so stores write real files while time
 * and machine details stay under test control. read and write work on paths relative to the
 * folder.
 */
#pragma once
// A support store over fakes and a real temporary data folder, on virtual time.

#include <fstream>
#include <memory>

#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_random.hpp"
#include "platform/fake/fake_system_info.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support/support_state.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::testing {

// 2026-01-15T12:00:00Z.
inline constexpr std::int64_t kMidJanuary = 1768478400000;

struct SupportWorld {
  SupportWorld() {
    system.set("ProductName", "Debian GNU/Linux");
    system.set("DisplayVersion", "12");
    env.set("COMPUTERNAME", "CAJA-1");
  }

  SupportServices services() {
    SupportServices s;
    // The services hold plain pointers into this object, so the world must outlive every store
    // built from them.
    s.clock = &clock;
    s.env = &env;
    s.random = &random;
    s.system = &system;
    return s;
  }

  // A store without its thread, created directly (nothing read from disk).
  std::shared_ptr<SupportState> bare_store() {
    // A store made directly does not create the logs subfolder, and without it entries reach only
    // the in-memory tail.
    std::filesystem::create_directories(folder / "logs");
    return std::make_shared<SupportState>(folder.path(), services());
  }

  std::string read(const std::filesystem::path& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::filesystem::path& name, std::string_view text) const {
    // Parent folders are made first so nested names such as a file under captures can be written
    // in one call.
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << text;
  }

  TempFolder folder;
  platform::VirtualClock clock{kMidJanuary};
  platform::FakeEnvironment env;
  platform::FakeRandom random;
  platform::FakeSystemInfo system;
};

}  // namespace mercavo::testing
