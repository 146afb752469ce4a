#include "shell/windowed_start.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <iostream>
#include <optional>

#include "capture/window_capture.hpp"
#include "platform/environment.hpp"
#include "shell/invoke_key.hpp"

namespace mercavo {
namespace {

int stop_start(std::string_view text) {
  std::cerr << text << '\n';
  return 101;
}

}  // namespace

void tune_script_engine() {
  // The page does a little work once a second: JavaScriptCore's optimising compilers would only
  // keep a web-process thread busy compiling it. The baseline compiler stays. Set before any
  // thread starts and any web process is spawned (they inherit it); a value already set wins.
  g_setenv("JSC_useDFGJIT", "false", FALSE);
}

bool open_gtk_keeping_locale() {
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr);
}

std::expected<AppContext, std::string> build_context_on_thread(
    platform::StackThreads& threads, const EmbeddedAssets& assets,
    std::span<const std::uint8_t> icon_png) {
  std::optional<AppContext> context;
  std::string failure;
  auto ran = threads.run_and_wait(kContextThreadStack, [&] {
    try {
      context = build_app_context(assets, icon_png);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!ran) return std::unexpected("unable to create thread with 8MiB stack: " + ran.error());
  if (!context) {
    return std::unexpected("el contexto generado de la aplicación falló al crearse: " + failure);
  }
  return std::move(*context);
}

int run_windowed_app(const std::vector<std::string>& args, const ShellHooks* hooks) {
  tune_script_engine();
  (void)set_dpi_awareness();
  auto key = make_invoke_key();
  if (!key) return stop_start("no se pudo abrir Mercavo Connector: " + key.error());
  auto context = build_context_on_thread(platform::system_stack_threads(), embedded_ui_assets(),
                                         embedded_program_icon_png());
  if (!context) return stop_start(context.error());
  if (!open_gtk_keeping_locale()) {
    const auto display = platform::system_environment().get("DISPLAY");
    return stop_start("no se pudo abrir Mercavo Connector: no se pudo abrir la pantalla (DISPLAY=" +
                      display.value_or("") + ")");
  }
  ShellApp app(std::move(*context), std::move(*key), args, hooks);
  return app.run();
}

}  // namespace mercavo
