/*
 * Provides what the web view tests share: a once-per-process X server and GTK start, a wait that
 * turns the default GLib context, an asset table built by compressing test texts, and a wrapper
 * around the main window. WindowUnderTest gives MainWindow a sink that stores each CommandCall in
 * calls_, watches load-changed for the finished load, and starts scripts asynchronously. Script
 * results and load events arrive only while spin_until turns the loop.
 */
#include "web_view_rig.hpp"

#include <brotli/encode.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "shell/asset_types.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo::test {

bool start_gtk(std::string& why) {
  // These statics make the work happen once: after a failure, later calls return the same reason
  // without trying again.
  static std::unique_ptr<Xvfb> server;
  static bool started = false;
  static std::string failure;
  if (!started && failure.empty()) {
    auto xvfb = Xvfb::start();
    if (!xvfb) {
      failure = xvfb.error();
    } else {
      server = std::move(*xvfb);
      ::setenv("DISPLAY", server->display().c_str(), 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GDK_BACKEND", "x11", 1);
      // The environment is set first so GTK opens the new X display with the X11 backend.
      started = gtk_init_check(nullptr, nullptr);
      if (!started) failure = "GTK did not start";
    }
  }
  why = failure;
  return started;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is checked before the clock, so a condition that holds at the deadline still counts as
  // met.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Nonblocking; the short sleep keeps an idle loop from spinning the CPU.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

TestPage::TestPage(std::map<std::string, std::string> files) {
  for (auto& [path, content] : files) {
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::string stored(size, '\0');
    // Quality 5 with the default window. size goes in as the buffer's room and comes back as the
    // compressed length, which resize then keeps.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                          reinterpret_cast<std::uint8_t*>(stored.data()));
    stored.resize(size);
    stored_.push_back(std::move(stored));
    paths_.push_back(path);
  }
  // The map keeps the paths in byte order, as the table wants them.
  std::size_t i = 0;
  // A second pass, so that stored_ and paths_ are complete before anything points into them;
  // growing those vectors during the first pass could move their data. Both loops walk the same
  // map, so index i matches.
  for (const auto& [path, content] : files) {
    files_.push_back({paths_[i],
                      content_type_for_path(paths_[i]),
                      {reinterpret_cast<const std::uint8_t*>(stored_[i].data()), stored_[i].size()},
                      content.size()});
    ++i;
  }
  assets_ = {files_, {}};
}

WindowUnderTest::WindowUnderTest(const TestPage& page, std::string key) : key_(std::move(key)) {
  MainWindowOptions options{
      .assets = &page.assets(),
      .settings = kMainWindow,
      .key = key_,
      .sink = [this](CommandCall call) { calls_.push_back(std::move(call)); },
      .web_data_folder = std::nullopt,
  };
  window_ = std::make_unique<MainWindow>(nullptr, std::move(options));
  g_signal_connect(window_->web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       static_cast<WindowUnderTest*>(self)->loaded_ = true;
                     }
                   }),
                   this);
}

// Dropping the calls without answers settles their promises in the page. Up to 100 pending events
// are then dispatched so those answers land before the window goes.
WindowUnderTest::~WindowUnderTest() {
  // Answers still owed settle before the window goes.
  calls_.clear();
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // Disconnected before the window is freed so the load handler can never write into this
  // destroyed object.
  g_signal_handlers_disconnect_by_data(window_->web_view(), this);
  window_.reset();
}

bool WindowUnderTest::wait_loaded() {
  return spin_until([this] { return loaded_; });
}

std::shared_ptr<ScriptRun> WindowUnderTest::start(const std::string& body) {
  auto run = std::make_shared<ScriptRun>();
  // A heap-held copy of the shared pointer goes to the callback as its data, so the ScriptRun
  // survives even if the caller drops its handle; the callback takes it back and frees it.
  auto keep = std::make_unique<std::shared_ptr<ScriptRun>>(run);
  webkit_web_view_call_async_javascript_function(
      view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<ScriptRun>> owner(
            static_cast<std::shared_ptr<ScriptRun>*>(data));
        ScriptRun& script = **owner;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          script.result = std::string("error ") + (error != nullptr ? error->message : "?");
          g_clear_error(&error);
        } else {
          // An undefined result is written as null, so a body without a return gives "ok null".
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          script.result = std::string("ok ") + (json != nullptr ? json : "null");
          g_free(json);
          g_object_unref(value);
        }
        script.done = true;
      },
      keep.release());
  return run;
}

std::string WindowUnderTest::run(const std::string& body) {
  auto run = start(body);
  // Gives "timeout" after spin_until's default 120 s limit.
  if (!spin_until([&] { return run->done; })) return "timeout";
  return run->result;
}

}  // namespace mercavo::test
