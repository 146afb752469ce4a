// mercavo-shell-probe: the desktop program as it ships, plus one thing for the tests. Each line
// on its standard input is the body of an async JavaScript function, run in the main window's
// page; the answer comes back as one line, "ok <JSON of the value>" or "error <message>".
// "ready" is printed once the setup step has finished.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "shell/windowed_start.hpp"

namespace {

void answer(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

void run_script(mercavo::ShellApp& app, const std::string& body) {
  WebKitWebView* view = app.main_window()->web_view();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          answer(std::string("error ") + (error != nullptr ? error->message : "?"));
          g_clear_error(&error);
          return;
        }
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        answer(std::string("ok ") + (json != nullptr ? json : "null"));
        g_free(json);
        g_object_unref(value);
      },
      nullptr);
}

void read_scripts(mercavo::ShellApp& app) {
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
        gchar* line = nullptr;
        gsize length = 0;
        if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) !=
                G_IO_STATUS_NORMAL ||
            line == nullptr) {
          return G_SOURCE_REMOVE;
        }
        std::string body(line, length);
        g_free(line);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
        if (!body.empty()) run_script(*static_cast<mercavo::ShellApp*>(data), body);
        return G_SOURCE_CONTINUE;
      },
      &app);
  g_io_channel_unref(input);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  mercavo::ShellHooks hooks{.after_setup = [](mercavo::ShellApp& app) {
    read_scripts(app);
    answer("ready");
  }};
  const int code = mercavo::run_windowed_app(args, &hooks);
  std::cout.flush();
  std::_Exit(code);
}
