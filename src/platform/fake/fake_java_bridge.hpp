#pragma once
// A Java Access Bridge over scripted libraries and accessibility trees, for tests that drive the
// paths a real library cannot be made to take on demand: libraries that fail to load or lack
// entry points, nodes whose information cannot be read, replies that take virtual time, and
// pending window messages.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/java_bridge.hpp"

namespace mercavo::platform {

// One accessible node. Texts are UTF-8 and are handed out as UTF-16, cut to the field length.
struct FakeJavaNode {
  std::string name;
  std::string role;
  std::string states;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::string> text;  // the text interface's contents; present sets accessibleText
  bool info_fails = false;          // getAccessibleContextInfo fails for this node
  std::optional<std::int32_t> children_count;  // reported count; default: children.size()
  std::vector<FakeJavaNode> children;
};

struct FakeJavaWindow {
  bool java = true;         // isJavaWindow answers non-zero
  bool has_context = true;  // getAccessibleContextFromHWND succeeds
  std::int32_t vm = 1;
  FakeJavaNode root;
};

struct FakeBridgeLibrary {
  std::set<std::string> missing;  // entry points the library does not export
  std::map<WindowHandle, FakeJavaWindow> windows;
};

class FakeJavaBridgeLoader final : public JavaBridgeLoader {
 public:
  // Delays are slept on `clock`.
  explicit FakeJavaBridgeLoader(Clock& clock);
  ~FakeJavaBridgeLoader() override;

  // A library that loads from `path` (also makes the file exist). Paths not added fail to load.
  void add_library(const std::filesystem::path& path, FakeBridgeLibrary library);
  // A file that exists but is no library.
  void add_file(const std::filesystem::path& path);
  void set_default_windows_folder(std::filesystem::path folder);
  // Every later call of `entry` first sleeps `delay` on the clock.
  void set_delay(const std::string& entry, std::chrono::milliseconds delay);
  // Window messages waiting for the thread that dispatches them.
  void queue_messages(int count);

  // What happened so far.
  std::vector<std::filesystem::path> load_attempts();
  int calls(const std::string& entry);
  int outstanding_objects();  // contexts handed out and not yet released
  int bad_releases();         // releases of handles never handed out or already released
  int messages_dispatched();
  std::set<std::string> calling_threads();  // names of the threads that called a bridge

  std::expected<std::unique_ptr<JavaBridge>, BridgeLoadError> load(
      const std::filesystem::path& path) override;
  bool file_exists(const std::filesystem::path& path) override;
  std::filesystem::path default_windows_folder() override;
  bool dispatch_thread_message() override;

  struct Library;

 private:
  friend class FakeLoadedBridge;
  // Counts a call, notes the calling thread and sleeps the entry's delay (without the lock).
  void enter(const std::string& entry);

  Clock& clock_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Library>> libraries_;
  std::set<std::filesystem::path> files_;
  std::filesystem::path windows_folder_ = "C:\\Windows";
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, int> calls_;
  std::vector<std::filesystem::path> attempts_;
  std::set<std::string> threads_;
  std::map<JavaObject, const FakeJavaNode*> handed_out_;  // nodes live as long as the loader
  JavaObject next_handle_ = 1;
  int bad_releases_ = 0;
  int messages_ = 0;
  int dispatched_ = 0;
};

}  // namespace mercavo::platform
