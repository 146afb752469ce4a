#pragma once
// The window "main": a GTK window holding the web view that shows the embedded page from the
// program's own origin. Closing it only hides it; a page whose web process died is loaded again.
// The web view shows nothing but that origin: other navigations, in the page or any of its frames,
// and new windows are refused, and the scheme handler serves the host "app" only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_context.hpp"
#include "shell/command_bridge.hpp"

namespace mercavo {

// Developer tools in the web view: only in builds with checks (never in a release build).
#ifdef NDEBUG
inline constexpr bool kDeveloperExtras = false;
#else
inline constexpr bool kDeveloperExtras = true;
#endif

struct MainWindowOptions {
  const EmbeddedAssets* assets = nullptr;
  WindowSettings settings = kMainWindow;
  std::string key;   // the command channel's key for this start
  CommandSink sink;  // where the page's calls go, on the main thread
  // Where the web view keeps its local storage and cache; nothing is kept when absent.
  std::optional<std::filesystem::path> web_data_folder;
};

class MainWindow {
 public:
  // Creates the window hidden and starts loading the page. `app` may be null (tests).
  MainWindow(GtkApplication* app, MainWindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Shows the window, un-minimises it and gives it the focus.
  void show();
  void hide();

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer self);

  MainWindowOptions options_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<CommandBridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace mercavo
