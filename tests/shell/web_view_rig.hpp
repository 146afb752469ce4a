#pragma once
// The main window built into the test process on the tests' X server, showing a page of the
// test's own, with a command sink that keeps every call for the test to answer. Script runs in
// the page through the web view's own evaluation; the GLib main loop turns while a test waits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/main_window.hpp"

namespace mercavo::test {

// Starts the X server and GTK once per process; false (with the reason) when they do not come up.
bool start_gtk(std::string& why);

// Turns the main loop until `done` holds or `limit` passes. The limit only says when to give
// up: a page moving megabytes through the bridge under the sanitizers on a busy machine has
// taken over 20 s.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(120));

// An asset table made from texts, as the build makes it.
class TestPage {
 public:
  explicit TestPage(std::map<std::string, std::string> files);
  const EmbeddedAssets& assets() const { return assets_; }

 private:
  std::vector<std::string> stored_;
  std::vector<std::string> paths_;
  std::vector<EmbeddedAsset> files_;
  EmbeddedAssets assets_;
};

// One run of script: `result` is "ok <JSON>" or "error <message>" once `done`.
struct ScriptRun {
  bool done = false;
  std::string result;
};

class WindowUnderTest {
 public:
  WindowUnderTest(const TestPage& page, std::string key = "HelloWorldHelloWorld");
  ~WindowUnderTest();

  MainWindow& window() { return *window_; }
  WebKitWebView* view() { return window_->web_view(); }
  const std::string& key() const { return key_; }

  // Waits until the page has loaded.
  bool wait_loaded();
  // Starts `body` as an async function in the page.
  std::shared_ptr<ScriptRun> start(const std::string& body);
  // Runs `body` and waits for its result.
  std::string run(const std::string& body);

  // The calls the bridge handed on, oldest first; the test answers them.
  std::vector<CommandCall>& calls() { return calls_; }

 private:
  std::string key_;
  std::unique_ptr<MainWindow> window_;
  std::vector<CommandCall> calls_;
  bool loaded_ = false;
};

}  // namespace mercavo::test
