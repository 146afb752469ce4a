#include "shell/shell_app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "lib/engine_threads.hpp"
#include "lib/live_modes.hpp"
#include "records/data_folder.hpp"
#include "shell/autostart.hpp"
#include "support/support_thread.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kAutostartMarker = "autostart-set";

[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

// A start-up step that failed: the program cannot go on without a window or tray.
[[noreturn]] void fail_start(std::string_view text) {
  std::cerr << "no se pudo abrir Mercavo Connector: " << text << '\n';
  end_process(101);
}

GdkPixbuf* pixbuf_of(const RgbaImage& icon) {
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

ShellApp::ShellApp(AppContext context, std::string key, std::vector<std::string> args,
                   const ShellHooks* hooks)
    : context_(std::move(context)), key_(std::move(key)), args_(std::move(args)), hooks_(hooks) {
  const std::string id(context_.identity.identifier);
  app_ = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "startup", G_CALLBACK(&ShellApp::on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(&ShellApp::on_command_line), this);
  g_signal_connect(app_, "activate", G_CALLBACK(&ShellApp::on_activate), this);
}

ShellApp::~ShellApp() {
  tray_.reset();
  window_.reset();
  g_object_unref(app_);
}

int ShellApp::run() {
  // GTK does not see the arguments: they are the program's, handed to the running copy as they
  // are.
  std::vector<char*> argv;
  for (std::string& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(app_), static_cast<int>(argv.size() - 1), argv.data());
}

void ShellApp::on_startup(GApplication*, gpointer self) {
  // Only in the first copy: the window exists, hidden, before the setup step runs.
  auto& shell = *static_cast<ShellApp*>(self);
  if (shell.context_.default_icon) {
    GdkPixbuf* icon = pixbuf_of(*shell.context_.default_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  auto data_folder = get_app_data_dir();
  MainWindowOptions options{
      .assets = shell.context_.assets,
      .settings = shell.context_.window,
      .key = shell.key_,
      .sink = [&shell](CommandCall call) { shell.deliver(std::move(call)); },
      .web_data_folder = data_folder ? std::optional(*data_folder / "webview") : std::nullopt,
  };
  shell.window_ = std::make_unique<MainWindow>(shell.app_, std::move(options));
}

void ShellApp::on_activate(GApplication*, gpointer self) {
  // A desktop that starts the program over the bus instead of running it again.
  auto& shell = *static_cast<ShellApp*>(self);
  if (shell.set_up_) shell.show_main_window();
}

int ShellApp::on_command_line(GApplication*, GApplicationCommandLine*, gpointer self) {
  auto& shell = *static_cast<ShellApp*>(self);
  if (shell.set_up_) {
    shell.on_second_instance();
    return 0;
  }
  shell.set_up_ = true;
  g_application_hold(G_APPLICATION(shell.app_));
  if (auto done = shell.setup_app(); !done) fail_start(done.error());
  if (shell.hooks_ != nullptr && shell.hooks_->after_setup) shell.hooks_->after_setup(shell);
  return 0;
}

std::expected<void, std::string> ShellApp::setup_app() {
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  auto support = start_support(*folder);
  auto config = parse_config_bytes(support->services.files->read_file(*folder / "config.json"));
  if (config) set_config_summary(*support, build_config_summary(*config));
  auto live = start_live_engine(support, config, true, system_engine_options());
  dispatcher_ = std::make_unique<CommandDispatcher>(CommandStates{support, live, *folder});

  folder = get_app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  platform::FileSystem& files = *support->services.files;
  const auto marker = *folder / kAutostartMarker;
  if (!files.read_file_up_to(marker, 16)) {
    // Once only: a user who turns start at login off later keeps it off. A failure leaves no
    // marker, so the next start tries again.
    if (enable_autostart(*support->services.env, files)) (void)files.replace_file(marker, "1");
  }

  const bool hidden = std::ranges::find(args_, "--hidden") != args_.end();
  write_log_line(*support, "INFO", hidden ? "Arrancó con el sistema (escondido)" : "Abierto");
  if (!hidden) show_main_window();

  if (!context_.default_icon) fail_start("ícono de la app");
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (bus == nullptr) {
    // No session bus: the program runs alone, and no tray host can be reached.
    write_log_line(*support, "WARN", "Sin bus de sesión: el ícono de la bandeja no se muestra");
    return {};
  }
  auto tray = StatusNotifierItem::create(
      bus, *context_.default_icon,
      {.icon_event = [this](const TrayIconEvent& event) { on_tray_icon_event(event); },
       .menu_event = [this](std::string_view id) { on_tray_menu_event(id); }});
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void ShellApp::show_main_window() {
  if (window_) window_->show();
}

void ShellApp::on_second_instance() {
  show_main_window();
}

void ShellApp::on_tray_icon_event(const TrayIconEvent& event) {
  if (mercavo::on_tray_icon_event(event) == TrayAction::ShowMainWindow) show_main_window();
}

void ShellApp::on_tray_menu_event(std::string_view id) {
  switch (mercavo::on_tray_menu_event(id)) {
    case TrayAction::ShowMainWindow:
      show_main_window();
      break;
    case TrayAction::Quit:
      exit_soon(0);
      break;
    case TrayAction::None:
      break;
  }
}

void ShellApp::deliver(CommandCall call) {
  if (!dispatcher_) {
    call.answer->fail("Mercavo Connector todavía está arrancando; intenta de nuevo.");
    return;
  }
  dispatcher_->deliver(std::move(call));
}

void ShellApp::exit_soon(int code) {
  // The worker threads are never joined: they end with the process, after what the program
  // printed and the bus's last answers have gone out.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        GApplication* app = g_application_get_default();
        GDBusConnection* bus = app != nullptr ? g_application_get_dbus_connection(app) : nullptr;
        if (bus != nullptr) (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        end_process(GPOINTER_TO_INT(data));
      },
      GINT_TO_POINTER(code));
}

}  // namespace mercavo
