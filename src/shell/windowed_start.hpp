#pragma once
// The desktop program's start: what the program runs when its command line holds no switch.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/thread_stack.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_app.hpp"

namespace mercavo {

inline constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;

// Builds the application context on a thread of its own with an 8 MiB stack while the caller
// waits. The texts the program stops with otherwise: "unable to create thread with 8MiB stack:
// {system's error}", or the context's own failure.
std::expected<AppContext, std::string> build_context_on_thread(
    platform::StackThreads& threads, const EmbeddedAssets& assets,
    std::span<const std::uint8_t> icon_png);

// Opens GTK on the display without letting it set the process's locale: numbers, character
// classes and the OCR engine keep the C locale, and only the messages follow the user's language
// (taken from the environment at start). False when the display cannot be opened.
bool open_gtk_keeping_locale();

// Settings of the web view's script engine, taken from the environment: made before any thread
// or web process starts.
void tune_script_engine();

// Makes the key, builds the context and the application, and runs the event loop on this
// thread; a second start hands its command line to the first and returns 0. The exit code:
// 101 after a start-up failure, whose text went to the standard error. `args` includes the
// program path. `hooks` lets a test build look inside; the program passes none.
int run_windowed_app(const std::vector<std::string>& args, const ShellHooks* hooks = nullptr);

}  // namespace mercavo
