#pragma once
// A copy of the test bridge library (tests/tools/fake_bridge) in a folder of the test's own,
// with its script beside it, and a view of what the copy went through. Each copy is a distinct
// file, so the system loads it apart from every other copy, with its own state.

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/fake/fake_java_bridge.hpp"
#include "records/json_writer.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo::jab_test {

using TempFolder = ::mercavo::testing::TempFolder;

inline void write_node(JsonWriter& w, const platform::FakeJavaNode& n) {
  w.begin_object();
  w.member_text("name", n.name);
  w.member_text("role", n.role);
  w.member_text("states", n.states);
  if (n.text) w.member_text("text", *n.text);
  w.member_i64("x", n.x);
  w.member_i64("y", n.y);
  w.member_i64("width", n.width);
  w.member_i64("height", n.height);
  if (n.info_fails) w.member_bool("info_fails", true);
  if (n.children_count) w.member_i64("children_count", *n.children_count);
  w.key("children");
  w.begin_array();
  for (const auto& child : n.children) write_node(w, child);
  w.end_array();
  w.end_object();
}

struct Hold {
  std::string entry;           // the entry point that blocks
  std::filesystem::path file;  // while this file exists
};

inline std::string bridge_script(
    const std::map<platform::WindowHandle, platform::FakeJavaWindow>& windows,
    const std::optional<Hold>& hold = std::nullopt) {
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  w.key("windows");
  w.begin_array();
  for (const auto& [hwnd, window] : windows) {
    w.begin_object();
    w.member_u64("hwnd", static_cast<std::uint64_t>(hwnd));
    w.member_bool("java", window.java);
    w.member_bool("context", window.has_context);
    w.member_i64("vm", window.vm);
    w.key("root");
    write_node(w, window.root);
    w.end_object();
  }
  w.end_array();
  if (hold) {
    w.key("hold");
    w.begin_object();
    w.member_text("entry", hold->entry);
    w.member_text("file", hold->file.string());
    w.end_object();
  }
  w.end_object();
  return w.take();
}

class TestBridgeLibrary {
 public:
  // Copies the built `variant` into `folder` under the bridge's file name.
  explicit TestBridgeLibrary(const std::filesystem::path& folder,
                             const std::string& variant = "WindowsAccessBridge-64.dll")
      : library_(folder / "WindowsAccessBridge-64.dll") {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(MERCAVO_TEST_TOOLS) / variant, library_);
  }

  const std::filesystem::path& library() const { return library_; }

  // Replaces the script whole, so the library never reads half of it.
  void write_script(const std::string& json) const {
    const auto folder = library_.parent_path();
    {
      std::ofstream out(folder / "fake_bridge.json.tmp", std::ios::binary);
      out << json;
    }
    std::filesystem::rename(folder / "fake_bridge.json.tmp", folder / "fake_bridge.json");
  }

  // What the library went through; 0 while nothing has loaded it.
  int calls(const char* entry) const {
    return ask<int (*)(const char*)>("fake_bridge_calls", entry);
  }
  int outstanding() const { return ask<int (*)()>("fake_bridge_outstanding"); }
  int bad_releases() const { return ask<int (*)()>("fake_bridge_bad_releases"); }
  int foreign_calls() const { return ask<int (*)()>("fake_bridge_foreign_calls"); }
  int holding() const { return ask<int (*)()>("fake_bridge_holding"); }

 private:
  template <typename Fn, typename... Args>
  int ask(const char* name, Args... args) const {
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return 0;
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    const int value = fn ? fn(args...) : -1;
    dlclose(handle);  // only drops this lookup's reference
    return value;
  }

  std::filesystem::path library_;
};

}  // namespace mercavo::jab_test
