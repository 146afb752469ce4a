#pragma once
// The desktop program's one application object: a GtkApplication that owns the single-instance
// name on the session bus, the main window, the tray icon and the managed states the commands
// use. Everything here runs on the main thread, inside GTK's event loop.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/app_context.hpp"
#include "shell/main_window.hpp"
#include "shell/status_notifier_item.hpp"
#include "shell/tray_events.hpp"

namespace mercavo {

class ShellApp;

// Ways for a test build of the program to look inside it; the program itself passes none.
struct ShellHooks {
  // Called once the setup step has finished.
  std::function<void(ShellApp&)> after_setup;
};

class ShellApp {
 public:
  ShellApp(AppContext context, std::string key, std::vector<std::string> args,
           const ShellHooks* hooks);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Runs the event loop; a second start hands its command line to the first and returns its
  // answer, 0. Returns only if the loop ever ends.
  int run();

  // Shows the window "main", un-minimises it and gives it the focus; nothing when it is gone.
  void show_main_window();
  MainWindow* main_window() { return window_.get(); }

  // What the tray's handlers do.
  void on_tray_icon_event(const TrayIconEvent& event);
  void on_tray_menu_event(std::string_view id);

 private:
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                             gpointer self);

  std::expected<void, std::string> setup_app();
  void on_second_instance();
  void deliver(CommandCall call);
  // Ends the process with `code` once the event that asked for it has been answered.
  void exit_soon(int code);

  AppContext context_;
  std::string key_;
  std::vector<std::string> args_;
  const ShellHooks* hooks_;
  GtkApplication* app_ = nullptr;
  bool set_up_ = false;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<StatusNotifierItem> tray_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace mercavo
